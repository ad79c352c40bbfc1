// The tool kit as the library meets it: laid out at the tool paths by
// install-root.sh and run there.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/images.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using images::Result;
using images::run;
using sandbox::read_file;
using sandbox::write_file;

// The base class's constructor runs first, then this one, and googletest builds a new fixture for
// each test, so each test body starts with the tools laid out and the folder made.
class Toolkit : public sandbox::Test {
  protected:
    Toolkit() {
        sandbox::install_real_tools();
        sandbox::make_dirs(kDir);
    }
    // in_dir() below repeats this path as its own literal, because a free function cannot reach a
    // protected member. Change the two together, or the tests write into a folder that nothing
    // made.
    static constexpr const char *kDir = "/share/Kit";
};

std::string in_dir(const std::string &name) { return std::string("/share/Kit/") + name; }

// Debian's jhead serves as the reference: the kit's must print its own lines, then exactly what
// Debian's prints for the same file, with the same status and standard error. The names hold what
// a shell or a line-wise reader would trip over: blanks, quotes, a variable, backquotes, a
// newline.
TEST_F(Toolkit, JheadPrintsSizeAndOrientationBeforeDebiansReport) {
    struct Case {
        const char *name;
        int orientation;  // 0: no EXIF block
    } cases[] = {
        {"plain.jpg", 0},      {"two words.jpg", 6}, {"it's \"q\".jpg", 3},
        {"$HOME `id`.jpg", 8}, {"-dash.jpg", 1},     {"new\nline.jpg", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = in_dir(c.name);
        images::make_marked(path, 640, 480);
        // A 0 leaves the file as it was made, and the expected head below then has no second line.
        // plain.jpg gives "640 x 480" alone, while "two words.jpg" gives that line and
        // "Orientation: 6".
        if (c.orientation) images::set_orientation(path, c.orientation);
        Result ours = run({"/usr/local/sbin/jhead", path});
        // This runs on the same path as the kit's, so a report that names the file or its time
        // reads the same in both results.
        Result debian = run({"/usr/bin/jhead", path});
        std::string head = "640 x 480\n";
        if (c.orientation) head += "Orientation: " + std::to_string(c.orientation) + "\n";
        EXPECT_EQ(ours.out, head + debian.out);
        EXPECT_EQ(ours.status, debian.status);
        EXPECT_EQ(ours.err, debian.err);
    }
}

// Three ways to have no image: a file that is no JPEG, a JPEG cut short, and no file at all. In
// each of them the kit's must not put a size line in front of Debian's output. Standard error is
// not compared here, unlike in the test above.
TEST_F(Toolkit, JheadAddsNothingWhereDebiansFindsNoImage) {
    write_file(in_dir("text.jpg"), "not a jpeg at all");
    std::string cut = in_dir("cut.jpg");
    images::make_marked(cut, 64, 48);
    // Twenty bytes keep the opening of the JPEG but cannot hold its tables and picture, so the
    // file looks like a JPEG at first and then ends.
    fs::resize_file(cut, 20);
    for (const std::string &path : {in_dir("text.jpg"), cut, in_dir("missing.jpg")}) {
        SCOPED_TRACE(path);
        Result ours = run({"/usr/local/sbin/jhead", path});
        Result debian = run({"/usr/bin/jhead", path});
        EXPECT_EQ(ours.out, debian.out);
        EXPECT_EQ(ours.status, debian.status);
    }
}

// An orientation stored as the signed rational INT32_MIN / -1: the
// division must not trap.
TEST_F(Toolkit, JheadSurvivesAnOddOrientationValue) {
    std::string path = in_dir("odd.jpg");
    // The offsets add up: 8 bytes of header, 2 of entry count, 12 of the entry and 4 of the link
    // put the rational at 26. Its quotient, 2147483648, is one more than an int32_t holds, so a
    // plain 32-bit division is undefined in C++ and raises a signal on x86.
    const unsigned char tiff[] = {'M',  'M', 0,    42,   0,    0,    0,    8,          // big-endian TIFF, IFD0 at 8
                                  0,    1,   0x01, 0x12, 0,    10,   0,    0,   0, 1,  // Orientation, SRATIONAL, 1
                                  0,    0,   0,    26,   0,    0,    0,    0,          // value at 26; no next IFD
                                  0x80, 0,   0,    0,    0xFF, 0xFF, 0xFF, 0xFF};
    // The length is given because the block is full of zero bytes; taken as a C string it would
    // end after "MM".
    images::make_jpeg_with_exif(path, std::string(reinterpret_cast<const char *>(tiff), sizeof tiff));
    Result ours = run({"/usr/local/sbin/jhead", path});
    Result debian = run({"/usr/bin/jhead", path});
    EXPECT_EQ(ours.status, debian.status);
    // The size line is still due, but no Orientation line: the quotient is far outside the EXIF
    // orientations 1 to 8.
    EXPECT_EQ(ours.out, "64 x 48\n" + debian.out);
}

// The TIFF pieces for the EXIF blocks below.
using images::le16;
using images::le32;
using images::make_jpeg_with_exif;

// One directory entry of 12 bytes on disk: 2 + 2 + 4 + 4. ifd() writes it field by field, so
// neither the struct's padding nor the host's byte order gets into the block.
struct Entry {
    uint16_t tag, type;
    uint32_t count, value;  // the value inline
};
// Type 3 is SHORT, a two-byte value in a four-byte field. Little-endian order puts the 6 into the
// first two bytes, where a reader of a SHORT looks for it.
const Entry kOrientation6 = {0x0112, 3, 1, 6};
// The tag is the pointer to the EXIF directory, of type LONG. Its offset counts from the start of
// the TIFF header, so 8 means the directory right behind the header.
Entry exif_ifd_at(uint32_t at) { return {0x8769, 4, 1, at}; }

// A directory of entries, linked to the one at `next` (0: none).
std::string ifd(const std::vector<Entry> &entries, uint32_t next = 0) {
    // The layout is a two-byte count, the entries, then the four-byte link, so a directory without
    // entries takes 6 bytes. ifd_size() must follow any change here.
    std::string out = le16(static_cast<uint32_t>(entries.size()));
    for (const Entry &e : entries) out += le16(e.tag) + le16(e.type) + le32(e.count) + le32(e.value);
    return out + le32(next);
}
// The bytes ifd() writes for that many entries, so that the offset of what comes behind a
// directory is known before the directory is built. One entry gives 18, 101 entries give 1218.
size_t ifd_size(size_t entries) { return 2 + 12 * entries + 4; }

// The TIFF header of a block whose IFD0 follows it, at 8.
const std::string kTiffHeader = std::string("II*\0", 4) + le32(8);

// EXIF blocks that Debian's jhead would walk for hours (the first) or that
// no photo has; the kit's jhead still prints its lines, then refuses.
TEST_F(Toolkit, JheadKeepsLoopedExifFromDebiansJhead) {
    // The orientation stands first, before any link, so it can be read before the loop is met. The
    // 100 links all lead to the directory that holds them: following each one means 100 visits at
    // the first level, 10,000 at the second, and so on.
    std::vector<Entry> back_at_ifd0 = {kOrientation6};
    back_at_ifd0.insert(back_at_ifd0.end(), 100, exif_ifd_at(8));
    // 8 + 18 = 26, right behind an IFD0 of one entry; the second case below puts IFD1 there.
    const uint32_t ifd1 = static_cast<uint32_t>(8 + ifd_size(1));
    std::vector<Entry> to_empty_dirs = {kOrientation6};
    std::string empty_dirs;
    for (uint32_t i = 0; i < 100; i++) {
        // The offset must be taken before the directory is appended, while empty_dirs still ends
        // where the new one begins. The first lands at 8 + 1218 = 1226, the next at 1232. No two
        // are alike, so this block has no loop and can be refused only for its number of
        // directories.
        to_empty_dirs.push_back(exif_ifd_at(static_cast<uint32_t>(8 + ifd_size(101) + empty_dirs.size())));
        empty_dirs += ifd({});
    }
    struct Case {
        const char *what;
        std::string tiff;
        const char *reason;  // on stderr; empty: handed to Debian's jhead
    } cases[] = {
        {"every entry points back at IFD0", kTiffHeader + ifd(back_at_ifd0), "loop back"},
        {"IFD0 and IFD1 link to each other", kTiffHeader + ifd({kOrientation6}, ifd1) + ifd({}, 8), "loop back"},
        {"a hundred directories", kTiffHeader + ifd(to_empty_dirs) + empty_dirs, "more directories"},
        {"a sound block", kTiffHeader + ifd({kOrientation6}), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The fake shows whether the kit's jhead handed the file on: then its report is in the
        // output and it has one call, otherwise neither. It also keeps the looped blocks away from
        // the real program.
        sandbox::FakeTool debians("/usr/bin/jhead");
        debians.prints("Debian's report\n");
        std::string path = in_dir("exif.jpg");
        make_jpeg_with_exif(path, c.tiff);
        Result r = run({"/usr/local/sbin/jhead", path});
        bool refused = *c.reason != '\0';
        EXPECT_EQ(r.out, std::string("64 x 48\nOrientation: 6\n") + (refused ? "" : "Debian's report\n"));
        EXPECT_EQ(r.status, refused ? 1 : 0);
        EXPECT_TRUE(refused ? r.err.find(c.reason) != std::string::npos : r.err.empty()) << r.err;
        EXPECT_EQ(debians.calls().size(), refused ? 0u : 1u);
        fs::remove_all("/fake");
    }
}

// An orientation of type RATIONAL and count 0 has no value: its "inline"
// value would run past the entry.  The entry ends the largest section a
// JPEG can hold, so under AddressSanitizer any read past it shows.
TEST_F(Toolkit, JheadFindsNoOrientationInAFieldOfNoValues) {
    sandbox::FakeTool debians("/usr/bin/jhead");
    // 65535 is the most a JPEG section's length field can say. That length counts its own 2 bytes,
    // and "Exif" with two zero bytes takes 6 more, which leaves 65527 for the TIFF block.
    const size_t tiff_size = 65535 - 2 - 6;
    // 14 is the entry count and one entry, 2 + 12, so the directory begins at 65513 and ends
    // exactly with the block.
    const uint32_t at = static_cast<uint32_t>(tiff_size - 14);
    std::string tiff = std::string("II*\0", 4) + le32(at);
    tiff.resize(at, '\0');
    // Type 5 is RATIONAL, 8 bytes a value. Count 0 makes 0 bytes in all, which passes for a value
    // short enough to stand inline; reading one from the 4-byte field would run 4 bytes past the
    // end.
    tiff += le16(1) + le16(0x0112) + le16(5) + le32(0) + le32(0);  // no next link: the section ends
    ASSERT_EQ(tiff.size(), tiff_size);
    std::string path = in_dir("none.jpg");
    make_jpeg_with_exif(path, tiff);
    Result r = run({"/usr/local/sbin/jhead", path});
    EXPECT_EQ(r.status, 0) << r.err;
    // The fake was told to print nothing, so the size line stands alone, and the call counted
    // below shows that the file was still handed on.
    EXPECT_EQ(r.out, "64 x 48\n");
    EXPECT_EQ(debians.calls().size(), 1u);
}

TEST_F(Toolkit, GifRsizeKeepsEveryFrame) {
    std::string anim = in_dir("anim.gif"), out = in_dir("small.gif");
    images::make_animated_gif(anim, 100, 80, 3);
    // gifrsize gets the GIF on standard input and writes to standard output; the result goes
    // through a file so that the image helpers can look at it.
    Result r = run({"/usr/local/sbin/gifrsize", "-S", "50", "40"}, anim);
    ASSERT_EQ(r.status, 0) << r.err;
    write_file(out, r.out);
    EXPECT_EQ(images::frame_count(out), 3);
    EXPECT_EQ(images::size_of(out), (images::Size{50, 40}));

    // gifinter is given the file by name instead, and has to keep the size, 100 x 80, as well as
    // the frames.
    r = run({"/usr/local/sbin/gifinter", "-s", anim});
    ASSERT_EQ(r.status, 0) << r.err;
    write_file(out, r.out);
    EXPECT_EQ(images::frame_count(out), 3);
    EXPECT_EQ(images::size_of(out), (images::Size{100, 80}));
}

TEST_F(Toolkit, GifToolsRefuseBadInputCleanly) {
    std::string anim = in_dir("anim.gif");
    images::make_animated_gif(anim, 100, 80, 3);
    std::string gif = read_file(anim);
    // Half of a GIF of three frames has a sound beginning. A tool that wrote while it read would
    // have sent part of a GIF before it met the end, which the check for empty output below rules
    // out.
    write_file(in_dir("cut.gif"), gif.substr(0, gif.size() / 2));
    write_file(in_dir("text.gif"), "GIF89a but nothing more");
    write_file(in_dir("empty.gif"), "");
    for (const char *name : {"cut.gif", "text.gif", "empty.gif"}) {
        SCOPED_TRACE(name);
        for (const Result &r : {run({"/usr/local/sbin/gifrsize", "-S", "10", "10"}, in_dir(name)),
                                run({"/usr/local/sbin/gifinter", "-s", in_dir(name)})}) {
            EXPECT_NE(r.status, 0);
            EXPECT_NE(r.err, "");
            EXPECT_EQ(r.out, "") << "no half GIF on standard output";
        }
    }
    // A zero width, a height that is no number, a missing height and a missing -S. The input is
    // the sound GIF, so status 2 comes from the arguments alone; a GIF over the pixel budget ends
    // with 1 in the test below.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"-S", "0", "10"}, {"-S", "10", "abc"}, {"-S", "10"}, {"10", "10"}}) {
        std::vector<std::string> argv = {"/usr/local/sbin/gifrsize"};
        argv.insert(argv.end(), args.begin(), args.end());
        Result r = run(argv, anim);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
    }
}

using images::gif_of;
// The length is passed along because the data ends in a zero byte, which a C string would lose.
const std::string kNoPixels("\x02\x01\x2C\x00", 4);      // clear, end: a few bytes for any frame
const std::string kOnePixel("\x02\x02\x44\x01\x00", 5);  // clear, colour 0, end

// GIFs that ask for far more pixels than they hold bytes are refused from
// their frame headers, before a pixel is decoded.
TEST_F(Toolkit, GifToolsRefuseGifsOverThePixelBudget) {
    // No file name here: the loop below gives the GIF to both programs on standard input.
    const std::vector<std::string> copy = {"/usr/local/sbin/gifinter", "-s"};
    const std::vector<std::string> shrink = {"/usr/local/sbin/gifrsize", "-S", "100", "100"};
    // 8192 x 8192 is 67,108,864 pixels, exactly 64 Mpixel, so one grown frame stays within the
    // frame budget and only the sum of the frames can be refused.
    const std::vector<std::string> grow = {"/usr/local/sbin/gifrsize", "-S", "8192", "8192"};
    const char *frame_over = "is over the pixel budget of 64 Mpixel a frame";
    // Each case is meant to hit one limit. Thirty frames of 64 Mpixel pass the frame check, but
    // four fill the 256 Mpixel and a fifth goes past them. The 300 single pixels are nothing to
    // read, and only the size they are grown to runs over the budget for writing.
    struct Case {
        const char *what;
        std::string gif;
        std::vector<std::vector<std::string>> commands;
        const char *refusal;
    } cases[] = {
        // one pixel column over the frame's budget, far under the total
        {"a frame of 8193x8192", gif_of(8193, 8192, 1, kNoPixels), {copy, shrink}, frame_over},
        {"a frame of 65535x65535", gif_of(65535, 65535, 1, kNoPixels), {copy, shrink}, frame_over},
        {"30 frames of 8192x8192",
         gif_of(8192, 8192, 30, kNoPixels),
         {copy, shrink},
         "brings the pixels read past the pixel budget of 256 Mpixel in all"},
        {"300 pixels grown to 8192x8192 each",
         gif_of(1, 1, 300, kOnePixel),
         {grow},
         "brings the pixels written past the pixel budget of 256 Mpixel in all"},
    };
    for (const Case &c : cases) {
        write_file(in_dir("bomb.gif"), c.gif);
        for (const std::vector<std::string> &command : c.commands) {
            SCOPED_TRACE(std::string(c.what) + ", " + command[0]);
            Result r = run(command, in_dir("bomb.gif"));
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
            EXPECT_TRUE(r.out.empty()) << "no GIF on standard output";
        }
    }
    // the same small frames at a size within the budget go through
    Result r = run({"/usr/local/sbin/gifrsize", "-S", "8", "8"}, in_dir("bomb.gif"));
    // bomb.gif still holds the last case's 300 frames, so that case has to stay last in the table.
    // At 8 x 8 they come to 19,200 pixels.
    ASSERT_EQ(r.status, 0) << r.err;
    write_file(in_dir("small.gif"), r.out);
    EXPECT_EQ(images::frame_count(in_dir("small.gif")), 300);
    EXPECT_EQ(images::size_of(in_dir("small.gif")), (images::Size{8, 8}));
}

TEST_F(Toolkit, MagickPolicyRefusesDrawingsAndIndirectPaths) {
    write_file(in_dir("draw.mvg"), "viewbox 0 0 10 10\nfill red\nrectangle 0 0 5 5\n");
    // ImageMagick takes "@" before a name as an order to read its arguments from that file, so
    // this list would lead to the drawing by a detour.
    write_file(in_dir("list.txt"), in_dir("draw.mvg") + "\n");
    // Debian's own convert draws it, so the refusal below is the kit's policy.
    ASSERT_EQ(run({"/usr/bin/convert", "MVG:" + in_dir("draw.mvg"), in_dir("debian.png")}).status, 0);

    // A policy in the user's own configuration cannot widen the kit's.
    sandbox::make_dirs("/share/Kit/home/.config/ImageMagick");
    write_file("/share/Kit/home/.config/ImageMagick/policy.xml",
               "<policymap><policy domain=\"coder\" rights=\"read|write\" pattern=\"*\"/></policymap>\n");
    // ImageMagick looks for the user's configuration under HOME, so the wide policy only counts
    // once HOME points here. This has to come before the kit's tools run.
    setenv("HOME", "/share/Kit/home", 1);

    Result drawn = run({"/usr/local/sbin/convert", "MVG:" + in_dir("draw.mvg"), in_dir("ours.png")});
    EXPECT_NE(drawn.status, 0);
    EXPECT_NE(drawn.err.find("security policy"), std::string::npos) << drawn.err;
    EXPECT_FALSE(sandbox::exists(in_dir("ours.png")));

    Result listed = run({"/usr/local/sbin/identify", "@" + in_dir("list.txt")});
    EXPECT_NE(listed.status, 0);
    EXPECT_NE(listed.err.find("security policy"), std::string::npos) << listed.err;

    // The listing names the files the policies came from, which shows that the kit's own
    // policy.xml was loaded.
    Result policy = run({"/usr/local/sbin/identify", "-list", "policy"});
    EXPECT_NE(policy.out.find("/magick/policy.xml"), std::string::npos) << policy.out;
}

TEST_F(Toolkit, MagickToolsStillDoThePhotoWork) {
    std::string photo = in_dir("photo.jpg");
    images::make_marked(photo, 640, 480);
    // The thumbnail fits into the square and keeps its shape: 640 becomes 100, and 480 becomes 480
    // x 100 / 640 = 75.
    ASSERT_EQ(run({"/usr/local/sbin/convert", photo, "-thumbnail", "100x100", in_dir("t.png")}).status, 0);
    EXPECT_EQ(images::size_of(in_dir("t.png")), (images::Size{100, 75}));
    Result size = run({"/usr/local/sbin/identify", "-format", "%w x %h", in_dir("t.png")});
    EXPECT_EQ(size.out, "100 x 75");
    // composite lays the first picture over the second, so the result has the photo's size and not
    // the thumbnail's.
    ASSERT_EQ(
        run({"/usr/local/sbin/composite", "-gravity", "SouthEast", in_dir("t.png"), photo, in_dir("c.jpg")}).status, 0);
    EXPECT_EQ(images::size_of(in_dir("c.jpg")), (images::Size{640, 480}));
}

// cjpeg's command line with "OUT", "PPM" and "BMP" standing for files.
std::vector<std::string> cjpeg_argv(const std::string &cjpeg, const std::vector<std::string> &args) {
    // Only a whole argument is replaced, so switches go through as written. Both cjpegs get their
    // command line from here and differ in nothing but the program.
    const std::map<std::string, std::string> files = {
        {"OUT", in_dir("out.jpg")}, {"PPM", in_dir("photo.ppm")}, {"BMP", in_dir("mark.bmp")}};
    std::vector<std::string> argv = {cjpeg};
    for (const std::string &a : args) {
        auto file = files.find(a);
        argv.push_back(file == files.end() ? a : file->second);
    }
    return argv;
}

// A V5 BMP (Debian's cjpeg refuses its header) and the same picture as a PPM.
void make_bmp_and_ppm() {
    images::make_marked(in_dir("mark.bmp"), 160, 120, "BMP");
    images::make_marked(in_dir("photo.ppm"), 160, 120, "PPM");
}

TEST_F(Toolkit, CjpegLeavesEveryOtherInputToDebians) {
    make_bmp_and_ppm();
    // The kit's must find the same input file as Debian's would: a BMP that is a switch's value,
    // or one of two files, is not to be encoded. The last two command lines, an unknown switch and
    // a missing value, must fail just as Debian's do.
    struct Case {
        std::vector<std::string> args;
        const char *input;  // standard input
    } cases[] = {
        {{"-quality", "95", "-outfile", "OUT", "PPM"}, ""},
        {{"-outfile", "OUT", "-grayscale"}, "photo.ppm"},
        {{"-outf", "OUT", "-i", "BMP"}, "photo.ppm"},  // the BMP is -icc's value, not the input
        {{"-outfile", "OUT", "BMP", "PPM"}, ""},       // one input file only
        {{"-outfile", "OUT", "-bogus", "BMP"}, ""},
        {{"-outfile"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::string input = *c.input ? in_dir(c.input) : "";
        // Removed before each of the two runs, or a file left by one could pass for the work of
        // the other.
        fs::remove(in_dir("out.jpg"));
        Result ours = run(cjpeg_argv("/usr/local/sbin/cjpeg", c.args), input);
        // "none" stands for a missing file, so two runs that both write nothing count as equal.
        std::string ours_file = sandbox::exists(in_dir("out.jpg")) ? read_file(in_dir("out.jpg")) : "none";
        fs::remove(in_dir("out.jpg"));
        Result debian = run(cjpeg_argv("/usr/bin/cjpeg", c.args), input);
        std::string debian_file = sandbox::exists(in_dir("out.jpg")) ? read_file(in_dir("out.jpg")) : "none";
        EXPECT_EQ(ours.status, debian.status);
        // Comparing inside EXPECT_TRUE keeps the bytes of two JPEGs out of the failure message.
        EXPECT_TRUE(ours.out == debian.out) << "standard output as Debian's";
        EXPECT_TRUE(ours_file == debian_file) << "-outfile as Debian's";
    }
}

TEST_F(Toolkit, CjpegEncodesBmpsDebiansRefuses) {
    make_bmp_and_ppm();
    // Without this check the cases below could pass on Debian's own ability to read the file.
    ASSERT_NE(run(cjpeg_argv("/usr/bin/cjpeg", {"-outfile", "OUT", "BMP"})).status, 0) << "Debian's refuses it";
    struct Case {
        const char *what;
        std::vector<std::string> args;
        bool on_stdin;
        const char *colours;  // ImageMagick's %[colorspace] of the JPEG
        const char *mark;     // where it finds red
    } cases[] = {
        {"named", {"-quality", "95", "-outfile", "OUT", "BMP"}, false, "sRGB", "top-left"},
        {"abbreviated switches", {"-Q", "90", "-OutF", "OUT", "-opt", "BMP"}, false, "sRGB", "top-left"},
        {"switch passed on", {"-grayscale", "-outfile", "OUT", "BMP"}, false, "Gray", ""},
        {"on standard input", {"-outfile", "OUT"}, true, "sRGB", "top-left"},
        {"to standard output", {"BMP"}, false, "sRGB", "top-left"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(in_dir("out.jpg"));
        Result r = run(cjpeg_argv("/usr/local/sbin/cjpeg", c.args), c.on_stdin ? in_dir("mark.bmp") : "");
        ASSERT_EQ(r.status, 0) << r.err;
        // Only the last case has no -outfile. Its JPEG came on standard output and is put where
        // the checks below look; the removal above is what makes the missing file tell.
        if (!sandbox::exists(in_dir("out.jpg"))) write_file(in_dir("out.jpg"), r.out);
        EXPECT_EQ(images::format_of(in_dir("out.jpg")), "JPEG");
        EXPECT_EQ(images::size_of(in_dir("out.jpg")), (images::Size{160, 120}));
        EXPECT_EQ(run({"/usr/bin/identify", "-format", "%[colorspace]", in_dir("out.jpg")}).out, c.colours);
        // The grey JPEG has no red to find. In the other cases the top-left corner also shows that
        // the picture is not upside down, since BMPs commonly store their rows from the bottom up.
        EXPECT_EQ(images::red_corner(in_dir("out.jpg")), c.mark);
    }
    // through a pipe the magic is read off the stream and handed back
    Result piped = run({"/bin/sh", "-c", "cat \"$0\" | /usr/local/sbin/cjpeg", in_dir("mark.bmp")});
    // A shell pipeline ends with the status of its last command, so this is cjpeg's status and not
    // cat's.
    ASSERT_EQ(piped.status, 0) << piped.err;
    write_file(in_dir("piped.jpg"), piped.out);
    EXPECT_EQ(images::size_of(in_dir("piped.jpg")), (images::Size{160, 120}));
}

TEST_F(Toolkit, CjpegFailsOnBrokenBmps) {
    images::make_marked(in_dir("mark.bmp"), 160, 120, "BMP");
    std::string bmp = read_file(in_dir("mark.bmp"));
    // All four begin with "BM", so the magic alone lets them pass for BMPs and the fault shows
    // only further on. Thirty bytes end inside the header, behind the 14 bytes of the file header.
    struct Case {
        const char *what;
        std::string data;
    } cases[] = {
        {"cut in the header", bmp.substr(0, 30)},
        {"cut in the pixels", bmp.substr(0, bmp.size() / 2)},
        {"magic only", "BM"},
        {"no header", "BM" + std::string(200, 'x')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(in_dir("broken.bmp"), c.data);
        Result r = run({"/usr/local/sbin/cjpeg", "-outfile", in_dir("out.jpg"), in_dir("broken.bmp")});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find("cjpeg: "), std::string::npos) << r.err;
        // The file may exist, but must not be a picture. It is not removed between the cases, so
        // one picture would fail the cases after it too.
        EXPECT_EQ(images::size_of(in_dir("out.jpg")), (images::Size{})) << "no picture";
    }
}

// The decoder's end decides as much as cjpeg's: a kit directory whose
// convert is a script that writes a whole PPM and then ends as told.
TEST_F(Toolkit, CjpegNeverSucceedsWhenTheDecoderFails) {
    images::make_marked(in_dir("mark.bmp"), 16, 12, "BMP");
    sandbox::make_dirs(in_dir("kit"));
    // The copy stands beside the convert the script below provides. The args file read further
    // down proves that cjpeg ran that one and not the installed tool.
    fs::copy_file(fs::canonical("/usr/local/sbin/cjpeg"), in_dir("kit/cjpeg"));
    struct Case {
        const char *end;  // the script's last command
        bool success;
    } cases[] = {{"exit 0", true}, {"exit 3", false}, {"kill -KILL $$", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.end);
        write_file(in_dir("kit/convert"), std::string("#!/bin/sh\n"
                                                      "echo \"$@\" >\"${0%/*}/args\"; cat >\"${0%/*}/input\"\n"
                                                      "printf 'P6\\n16 12\\n255\\n'; head -c 576 /dev/zero\n") +
                                              c.end + "\n");
        fs::permissions(in_dir("kit/convert"), fs::perms::owner_all);
        Result r = run({in_dir("kit/cjpeg"), "-outfile", in_dir("out.jpg"), in_dir("mark.bmp")});
        EXPECT_EQ(r.status == 0, c.success) << r.err;
        EXPECT_EQ(read_file(in_dir("kit/args")), "BMP:- PPM:-\n") << "no file name reaches ImageMagick";
        EXPECT_TRUE(read_file(in_dir("kit/input")) == read_file(in_dir("mark.bmp")));
        // The JPEG is complete even where the run must fail, so a caller cannot tell from the file
        // and has to go by the status.
        EXPECT_EQ(images::size_of(in_dir("out.jpg")), (images::Size{16, 12})) << "cjpeg itself did its part";
    }
}

TEST_F(Toolkit, InstallRootLaysOutToolsAndPlaceholdersTheSameEachTime) {
    const char *kit[] = {"convert", "identify", "composite", "jhead", "cjpeg", "gifinter", "gifrsize"};
    for (const char *tool : kit) {
        // read_symlink throws when the path is no link, so this line also checks that the tool was
        // laid out as one.
        fs::path link = fs::read_symlink(std::string("/usr/local/sbin/") + tool);
        EXPECT_EQ(link.filename(), tool);
        EXPECT_NE(link.parent_path(), "/usr/bin") << tool << " is the kit's";
    }
    for (const char *tool : {"dcraw", "djpeg"})
        EXPECT_EQ(fs::read_symlink(std::string("/usr/local/sbin/") + tool), std::string("/usr/bin/") + tool);
    // the system's helpers the library runs by their /bin paths
    for (const char *tool : {"/bin/sh", "/bin/grep", "/bin/awk", "/bin/cut", "/bin/rm", "/bin/ln"})
        EXPECT_EQ(access(tool, X_OK), 0) << tool;
    struct {
        const char *path;
        images::Size size;
    } pictures[] = {{"/home/httpd/v3_menu/pic/s100photo.png", {100, 75}},
                    {"/home/httpd/v3_menu/pic/s800photo.png", {800, 600}},
                    {"/home/httpd/v3_menu/pic/defaultphoto.png", {200, 150}}};
    // The bytes after the fixture's installation, in the order of the table, so that the index
    // fits both below.
    std::vector<std::string> first;
    for (const auto &p : pictures) {
        EXPECT_EQ(images::size_of(p.path), p.size) << p.path;
        first.push_back(read_file(p.path));
    }
    EXPECT_NE(first[0], first[2]);
    // The second installation goes over a finished layout, which must leave the placeholders the
    // same byte for byte.
    sandbox::install_real_tools();
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(read_file(pictures[i].path), first[i]);
}

}  // namespace
