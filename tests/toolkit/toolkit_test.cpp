// The tool kit as the library meets it: laid out at the tool paths by
// install-root.sh and run there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "tests/support/images.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using images::Result;
using images::run;
using sandbox::read_file;
using sandbox::write_file;

class Toolkit : public sandbox::Test {
  protected:
    Toolkit() {
        sandbox::install_real_tools();
        sandbox::make_dirs(kDir);
    }
    static constexpr const char *kDir = "/share/Kit";
};

std::string in_dir(const std::string &name) { return std::string("/share/Kit/") + name; }

TEST_F(Toolkit, JheadPrintsSizeAndOrientationBeforeDebiansReport) {
    struct Case {
        const char *name;
        int orientation;  // 0: no EXIF block
    } cases[] = {
        {"plain.jpg", 0},          {"two words.jpg", 6},    {"it's \"q\".jpg", 3},
        {"$HOME `id`.jpg", 8},     {"-dash.jpg", 1},        {"new\nline.jpg", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = in_dir(c.name);
        images::make_marked(path, 640, 480);
        if (c.orientation) images::set_orientation(path, c.orientation);
        Result ours = run({"/usr/local/sbin/jhead", path});
        Result debian = run({"/usr/bin/jhead", path});
        std::string head = "640 x 480\n";
        if (c.orientation) head += "Orientation: " + std::to_string(c.orientation) + "\n";
        EXPECT_EQ(ours.out, head + debian.out);
        EXPECT_EQ(ours.status, debian.status);
        EXPECT_EQ(ours.err, debian.err);
    }
}

TEST_F(Toolkit, JheadAddsNothingWhereDebiansFindsNoImage) {
    write_file(in_dir("text.jpg"), "not a jpeg at all");
    std::string cut = in_dir("cut.jpg");
    images::make_marked(cut, 64, 48);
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
    images::make_marked(path, 64, 48);
    const unsigned char app1[] = {0xFF, 0xE1, 0, 42, 'E', 'x', 'i', 'f', 0, 0,
                                  'M', 'M', 0, 42, 0, 0, 0, 8,           // big-endian TIFF, IFD0 at 8
                                  0, 1, 0x01, 0x12, 0, 10, 0, 0, 0, 1,   // Orientation, SRATIONAL, 1
                                  0, 0, 0, 26, 0, 0, 0, 0,               // value at 26; no next IFD
                                  0x80, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    std::string jpeg = read_file(path);
    jpeg.insert(2, reinterpret_cast<const char *>(app1), sizeof app1);
    write_file(path, jpeg);
    Result ours = run({"/usr/local/sbin/jhead", path});
    Result debian = run({"/usr/bin/jhead", path});
    EXPECT_EQ(ours.status, debian.status);
    EXPECT_EQ(ours.out, "64 x 48\n" + debian.out);
}

TEST_F(Toolkit, GifRsizeKeepsEveryFrame) {
    std::string anim = in_dir("anim.gif"), out = in_dir("small.gif");
    images::make_animated_gif(anim, 100, 80, 3);
    Result r = run({"/usr/local/sbin/gifrsize", "-S", "50", "40"}, anim);
    ASSERT_EQ(r.status, 0) << r.err;
    write_file(out, r.out);
    EXPECT_EQ(images::frame_count(out), 3);
    EXPECT_EQ(images::size_of(out), (images::Size{50, 40}));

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
    for (const std::vector<std::string> &args : {std::vector<std::string>{"-S", "0", "10"},
                                                 {"-S", "10", "abc"}, {"-S", "10"}, {"10", "10"}}) {
        std::vector<std::string> argv = {"/usr/local/sbin/gifrsize"};
        argv.insert(argv.end(), args.begin(), args.end());
        Result r = run(argv, anim);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Toolkit, MagickPolicyRefusesDrawingsAndIndirectPaths) {
    write_file(in_dir("draw.mvg"), "viewbox 0 0 10 10\nfill red\nrectangle 0 0 5 5\n");
    write_file(in_dir("list.txt"), in_dir("draw.mvg") + "\n");
    // Debian's own convert draws it, so the refusal below is the kit's policy.
    ASSERT_EQ(run({"/usr/bin/convert", "MVG:" + in_dir("draw.mvg"), in_dir("debian.png")}).status, 0);

    // A policy in the user's own configuration cannot widen the kit's.
    sandbox::make_dirs("/share/Kit/home/.config/ImageMagick");
    write_file("/share/Kit/home/.config/ImageMagick/policy.xml",
               "<policymap><policy domain=\"coder\" rights=\"read|write\" pattern=\"*\"/></policymap>\n");
    setenv("HOME", "/share/Kit/home", 1);

    Result drawn = run({"/usr/local/sbin/convert", "MVG:" + in_dir("draw.mvg"), in_dir("ours.png")});
    EXPECT_NE(drawn.status, 0);
    EXPECT_NE(drawn.err.find("security policy"), std::string::npos) << drawn.err;
    EXPECT_FALSE(sandbox::exists(in_dir("ours.png")));

    Result listed = run({"/usr/local/sbin/identify", "@" + in_dir("list.txt")});
    EXPECT_NE(listed.status, 0);
    EXPECT_NE(listed.err.find("security policy"), std::string::npos) << listed.err;

    Result policy = run({"/usr/local/sbin/identify", "-list", "policy"});
    EXPECT_NE(policy.out.find("/magick/policy.xml"), std::string::npos) << policy.out;
}

TEST_F(Toolkit, MagickToolsStillDoThePhotoWork) {
    std::string photo = in_dir("photo.jpg");
    images::make_marked(photo, 640, 480);
    ASSERT_EQ(run({"/usr/local/sbin/convert", photo, "-thumbnail", "100x100", in_dir("t.png")}).status, 0);
    EXPECT_EQ(images::size_of(in_dir("t.png")), (images::Size{100, 75}));
    Result size = run({"/usr/local/sbin/identify", "-format", "%w x %h", in_dir("t.png")});
    EXPECT_EQ(size.out, "100 x 75");
    ASSERT_EQ(run({"/usr/local/sbin/composite", "-gravity", "SouthEast", in_dir("t.png"), photo, in_dir("c.jpg")})
                  .status,
              0);
    EXPECT_EQ(images::size_of(in_dir("c.jpg")), (images::Size{640, 480}));
}

// cjpeg's command line with "OUT", "PPM" and "BMP" standing for files.
std::vector<std::string> cjpeg_argv(const std::string &cjpeg, const std::vector<std::string> &args) {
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
    struct Case {
        std::vector<std::string> args;
        const char *input;  // standard input
    } cases[] = {
        {{"-quality", "95", "-outfile", "OUT", "PPM"}, ""},
        {{"-outfile", "OUT", "-grayscale"}, "photo.ppm"},
        {{"-outf", "OUT", "-i", "BMP"}, "photo.ppm"},  // the BMP is -icc's value, not the input
        {{"-outfile", "OUT", "BMP", "PPM"}, ""},  // one input file only
        {{"-outfile", "OUT", "-bogus", "BMP"}, ""},
        {{"-outfile"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        std::string input = *c.input ? in_dir(c.input) : "";
        fs::remove(in_dir("out.jpg"));
        Result ours = run(cjpeg_argv("/usr/local/sbin/cjpeg", c.args), input);
        std::string ours_file = sandbox::exists(in_dir("out.jpg")) ? read_file(in_dir("out.jpg")) : "none";
        fs::remove(in_dir("out.jpg"));
        Result debian = run(cjpeg_argv("/usr/bin/cjpeg", c.args), input);
        std::string debian_file = sandbox::exists(in_dir("out.jpg")) ? read_file(in_dir("out.jpg")) : "none";
        EXPECT_EQ(ours.status, debian.status);
        EXPECT_TRUE(ours.out == debian.out) << "standard output as Debian's";
        EXPECT_TRUE(ours_file == debian_file) << "-outfile as Debian's";
    }
}

TEST_F(Toolkit, CjpegEncodesBmpsDebiansRefuses) {
    make_bmp_and_ppm();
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
        if (!sandbox::exists(in_dir("out.jpg"))) write_file(in_dir("out.jpg"), r.out);
        EXPECT_EQ(images::format_of(in_dir("out.jpg")), "JPEG");
        EXPECT_EQ(images::size_of(in_dir("out.jpg")), (images::Size{160, 120}));
        EXPECT_EQ(run({"/usr/bin/identify", "-format", "%[colorspace]", in_dir("out.jpg")}).out, c.colours);
        EXPECT_EQ(images::red_corner(in_dir("out.jpg")), c.mark);
    }
    // through a pipe the magic is read off the stream and handed back
    Result piped = run({"/bin/sh", "-c", "cat \"$0\" | /usr/local/sbin/cjpeg", in_dir("mark.bmp")});
    ASSERT_EQ(piped.status, 0) << piped.err;
    write_file(in_dir("piped.jpg"), piped.out);
    EXPECT_EQ(images::size_of(in_dir("piped.jpg")), (images::Size{160, 120}));
}

TEST_F(Toolkit, CjpegFailsOnBrokenBmps) {
    images::make_marked(in_dir("mark.bmp"), 160, 120, "BMP");
    std::string bmp = read_file(in_dir("mark.bmp"));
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
        EXPECT_EQ(images::size_of(in_dir("out.jpg")), (images::Size{})) << "no picture";
    }
}

// The decoder's end decides as much as cjpeg's: a kit directory whose
// convert is a script that writes a whole PPM and then ends as told.
TEST_F(Toolkit, CjpegNeverSucceedsWhenTheDecoderFails) {
    images::make_marked(in_dir("mark.bmp"), 16, 12, "BMP");
    sandbox::make_dirs(in_dir("kit"));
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
        EXPECT_EQ(images::size_of(in_dir("out.jpg")), (images::Size{16, 12})) << "cjpeg itself did its part";
    }
}

TEST_F(Toolkit, InstallRootLaysOutToolsAndPlaceholdersTheSameEachTime) {
    const char *kit[] = {"convert", "identify", "composite", "jhead", "cjpeg", "gifinter", "gifrsize"};
    for (const char *tool : kit) {
        fs::path link = fs::read_symlink(std::string("/usr/local/sbin/") + tool);
        EXPECT_EQ(link.filename(), tool);
        EXPECT_NE(link.parent_path(), "/usr/bin") << tool << " is the kit's";
    }
    for (const char *tool : {"dcraw", "djpeg"})
        EXPECT_EQ(fs::read_symlink(std::string("/usr/local/sbin/") + tool), std::string("/usr/bin/") + tool);
    struct {
        const char *path;
        images::Size size;
    } pictures[] = {{"/home/httpd/v3_menu/pic/s100photo.png", {100, 75}},
                    {"/home/httpd/v3_menu/pic/s800photo.png", {800, 600}},
                    {"/home/httpd/v3_menu/pic/defaultphoto.png", {200, 150}}};
    std::vector<std::string> first;
    for (const auto &p : pictures) {
        EXPECT_EQ(images::size_of(p.path), p.size) << p.path;
        first.push_back(read_file(p.path));
    }
    EXPECT_NE(first[0], first[2]);
    sandbox::install_real_tools();
    for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(read_file(pictures[i].path), first[i]);
}

}  // namespace
