// Several thumbnails of one JPEG from one decode (the passes' call), the
// colours of photos in other profiles than sRGB in it and in the exact
// engine, and the pipeline runner under it with the files it hands the
// tools.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <sstream>
#include <thread>

#include "engines/icc_profile.h"
#include "engines/jpeg_thumbnails.h"
#include "include/ImR.h"
#include "tests/support/images.h"
#include "tests/support/sandbox.h"
#include "tools/runner.h"

namespace {

using sandbox::read_file;
using sandbox::write_file;
using Args = std::vector<std::string>;

constexpr const char *kDir = "/share/P";
const std::string kPhoto = "/share/P/IMG 1.jpg";
const std::string kCopy = "/share/P/old copy";  // the photo's private copy, where it is not the photo
const std::string kS800 = "/share/P/s800.tmp", kS100 = "/share/P/s100.tmp";  // no image extension

// Both thumbnails of src through the passes' call; its result.
int fast(const std::string &src, int log = 1) {
    const imr::ThumbnailTarget targets[] = {{IMR_SMALL_SIZE, kS100.c_str()}, {IMR_LARGE_SIZE, kS800.c_str()}};
    testing::internal::CaptureStdout();
    int result = imr::resize_jpeg_thumbnails(src.c_str(), targets, 2, log, kPhoto.c_str());
    testing::internal::GetCapturedStdout();
    return result;
}

// One thumbnail of src through the exact engine, into dst.
int exact(const std::string &src, int size, const std::string &dst, int log = 1) {
    testing::internal::CaptureStdout();
    int result = resize_jpeg_image_ex(src.c_str(), dst.c_str(), size, log, kPhoto.c_str());
    testing::internal::GetCapturedStdout();
    return result;
}

void real_tools() {
    sandbox::reset();
    sandbox::install_real_tools();
    sandbox::make_dirs(kDir);
}

std::string size_text(const std::string &path) {
    images::Size s = images::size_of(path);
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

// Every orientation: both thumbnails upright, of the exact engine's size,
// its pixels within resampling, and neither carries a profile or EXIF.
TEST(JpegThumbnails, UprightInEveryOrientationAsTheExactEngineMakesThem) {
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        real_tools();
        bool transposed = orientation >= 5;
        images::make_oriented(kPhoto, 2400, 1600, orientation);
        ASSERT_EQ(fast(kPhoto), 0);
        for (const auto &[size, thumb, expected] :
             {std::tuple{IMR_LARGE_SIZE, kS800, "800x533"}, std::tuple{IMR_SMALL_SIZE, kS100, "100x67"}}) {
            const std::string reference = thumb + ".exact.jpg";
            ASSERT_EQ(exact(kPhoto, size, reference), 0);
            EXPECT_EQ(images::format_of(thumb), "JPEG");
            EXPECT_EQ(size_text(thumb), expected) << (transposed ? "stored portrait" : "stored landscape");
            EXPECT_EQ(size_text(thumb), size_text(reference));
            EXPECT_EQ(images::red_corner(thumb), "top-left");
            EXPECT_LE(images::rmse(thumb, reference), 0.03);
            EXPECT_EQ(images::profiles_of(thumb), "");
        }
        EXPECT_TRUE(sandbox::events().empty());
    }
}

// A photo no larger than a size is that size's thumbnail unchanged (turned
// upright); the other size is made.
TEST(JpegThumbnails, SmallPhotoIsCopiedForTheLargerSize) {
    real_tools();
    images::make_oriented(kPhoto, 600, 400, 6);  // stored 400 x 600
    ASSERT_EQ(fast(kPhoto), 0);
    EXPECT_EQ(size_text(kS800), "600x400");
    EXPECT_EQ(images::red_corner(kS800), "top-left");
    EXPECT_EQ(size_text(kS100), "100x67");
    EXPECT_EQ(images::red_corner(kS100), "top-left");
}

// The colour-managed thumbnail of a photo, upright, as ImageMagick makes it.
std::string managed(const std::string &photo, int size) {
    std::string out = photo + "." + std::to_string(size) + ".managed.jpg";
    std::string geometry = std::to_string(size) + "x" + std::to_string(size);
    images::run(
        {"/usr/bin/convert", photo, "-auto-orient", "-profile", images::kSrgbProfile, "-thumbnail", geometry, out});
    return out;
}

// A photo in Adobe RGB gets sRGB thumbnails, through either call, with or
// without a pre-scale, turned or not.
TEST(JpegThumbnails, WideGamutPhotoGetsItsColoursInSrgb) {
    for (const auto &[width, orientation] : {std::pair{2400, 1}, std::pair{1000, 6}}) {
        SCOPED_TRACE(std::to_string(width) + " wide, orientation " + std::to_string(orientation));
        real_tools();
        images::make_wide_gamut(kPhoto, width, width * 2 / 3);
        if (orientation != 1) images::set_orientation(kPhoto, orientation);
        ASSERT_EQ(fast(kPhoto), 0);
        for (const auto &[size, thumb] : {std::pair{IMR_LARGE_SIZE, kS800}, std::pair{IMR_SMALL_SIZE, kS100}}) {
            const std::string reference = managed(kPhoto, size), single = thumb + ".exact.jpg";
            ASSERT_EQ(exact(kPhoto, size, single), 0);
            for (const std::string &made : {thumb, single}) {
                EXPECT_LE(images::rmse(made, reference), 0.03) << made;
                EXPECT_EQ(images::profiles_of(made), "") << made;
            }
        }
    }
}

// A 60 kB profile over two chunks, on a photo that needs no pre-scale
// for the small size: the thumbnail carries none of it.
TEST(JpegThumbnails, LargeProfileStaysOutOfTheSmallThumbnail) {
    real_tools();
    std::string profile = read_file(images::kAdobeRgbProfile);
    profile.resize(100000, '\0');
    const unsigned char length[4] = {0, 0x01, 0x86, 0xA0};  // 100000, big-endian
    profile.replace(0, 4, reinterpret_cast<const char *>(length), 4);
    write_file("/tmp/large.icc", profile);
    images::make_marked("/tmp/plain.jpg", 200, 150);
    images::run({"/usr/bin/convert", "/tmp/plain.jpg", "-profile", "/tmp/large.icc", kPhoto});
    ASSERT_GT(read_file(kPhoto).size(), 100000u);
    ASSERT_EQ(fast(kPhoto), 0);
    EXPECT_LT(read_file(kS100).size(), 10000u);
    EXPECT_EQ(images::profiles_of(kS100), "");
    EXPECT_EQ(images::red_corner(kS100), "top-left");
}

time_t mtime_of(const std::string &path) {
    struct stat st = {};
    stat(path.c_str(), &st);
    return st.st_mtime;
}

// What a call left: the result, each thumbnail's bytes and time, the
// events.
struct Outcome {
    int result;
    std::string s100, s800;
    time_t s100_time, s800_time;
    std::vector<std::string> events;
    bool operator==(const Outcome &o) const {
        return result == o.result && s100 == o.s100 && s800 == o.s800 && s100_time == o.s100_time &&
               s800_time == o.s800_time && events == o.events;
    }
};

// A photo the header reader cannot read ends as the exact engine ends.
TEST(JpegThumbnails, UnreadablePhotoEndsAsTheExactEngineEnds) {
    struct Case {
        const char *what;
        std::function<void()> make;
    } cases[] = {
        {"no JPEG", [] { write_file(kCopy, "not a picture"); }},
        {"cut in its header",
         [] {
             images::make_marked(kCopy, 400, 300);
             write_file(kCopy, read_file(kCopy).substr(0, 100));
         }},
        {"missing", [] {}},
        {"looping EXIF", [] { images::make_looped_exif_jpeg(kCopy); }},
    };
    for (const Case &c : cases)
        for (int log : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + " log " + std::to_string(log));
            Outcome outcomes[2];
            for (int way = 0; way < 2; ++way) {
                real_tools();
                write_file(kPhoto, "");  // whose times the thumbnails get
                struct utimbuf times = {111111, 222222};
                utime(kPhoto.c_str(), &times);
                c.make();
                int result = way == 0 ? fast(kCopy, log) : std::min(exact(kCopy, 100, kS100, log), 0);
                if (way == 1) result = std::min(result, exact(kCopy, 800, kS800, result == 0 ? log : 0));
                outcomes[way] = {result,          read_file(kS100), read_file(kS800),
                                 mtime_of(kS100), mtime_of(kS800),  sandbox::events()};
            }
            EXPECT_EQ(outcomes[0].result, -1);
            EXPECT_EQ(outcomes[0].s800_time, 222222);
            EXPECT_TRUE(outcomes[0] == outcomes[1]);
            EXPECT_EQ(outcomes[0].events.size(), log ? 1u : 0u);
        }
}

// A convert that notes its arguments, one a line, and what came on its
// input, and writes every JPEG output it is given.
void record_convert() {
    write_file("/usr/local/sbin/convert",
               "#!/bin/sh\nprintf '%s\\n' \"$@\" > /tmp/convert-args\ncat > /tmp/convert-input\n"
               "for a; do case \"$a\" in JPEG:*.tmp) printf thumb > \"${a#JPEG:}\";; esac; done\n");
    chmod("/usr/local/sbin/convert", 0755);
}

Args operator+(Args a, const Args &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Args convert_args() {
    Args args;
    std::istringstream in(read_file("/tmp/convert-args"));
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
}

// The programs of one decode, by photo: no jhead; convert reading the
// photo at the pre-scale of the larger size, or djpeg's pre-scale for a
// CMYK one; the turn first, then the larger thumbnail (an area average)
// written on the way to the smaller.
TEST(JpegThumbnails, OneDecodeForBothSizes) {
    const std::string kRead[] = {"-define", "jpeg:size=1200x800", "JPEG:" + kPhoto};
    const Args kSizes = {"-filter", "Triangle", "-scale",        "800",        "-strip", "-quality",
                         "85",      "-write",   "JPEG:" + kS800, "-thumbnail", "100",    "JPEG:" + kS100};
    struct Case {
        const char *what;
        const char *kind;
        int orientation;
        const char *scale;  // djpeg's, null for none
        Args args;
    } cases[] = {
        {"sRGB, upright", "srgb", 1, nullptr, Args{kRead[0], kRead[1], kRead[2]} + kSizes},
        {"sRGB, turned", "srgb", 6, nullptr,
         Args{kRead[0], kRead[1], kRead[2], "-rotate", "90", "-filter", "Triangle", "-scale", "x800", "-strip",
              "-quality", "85", "-write", "JPEG:" + kS800, "-thumbnail", "x100", "JPEG:" + kS100}},
        {"grey", "grey", 1, nullptr, Args{kRead[0], kRead[1], kRead[2]} + kSizes},
        {"CMYK", "cmyk", 1, "1/2", Args{"-"} + kSizes},
        {"Adobe RGB, flipped",
         "wide",
         4,
         nullptr,
         {kRead[0], kRead[1], kRead[2], "-flip", "-filter", "Triangle", "-scale", "800", "-profile",
          images::kSrgbProfile, "-strip", "-quality", "85", "-write", "JPEG:" + kS800, "-thumbnail", "100",
          "JPEG:" + kS100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sandbox::reset();
        sandbox::make_dirs(kDir);
        if (std::string(c.kind) == "wide")
            images::make_wide_gamut(kPhoto, 2400, 1600);
        else if (std::string(c.kind) == "srgb")
            images::make_marked(kPhoto, 2400, 1600);
        else
            images::make_in_colour_space(kPhoto, 2400, 1600, std::string(c.kind) == "grey" ? "Gray" : "CMYK");
        if (c.orientation != 1) images::set_orientation(kPhoto, c.orientation);
        struct utimbuf times = {111111, 222222};
        utime(kPhoto.c_str(), &times);
        sandbox::FakeTool jhead("/usr/local/sbin/jhead"), djpeg("/usr/local/sbin/djpeg");
        djpeg.prints("pnm from djpeg");
        record_convert();
        ASSERT_EQ(fast(kPhoto), 0);
        EXPECT_TRUE(jhead.calls().empty());
        std::vector<sandbox::Call> decodes = djpeg.calls();
        EXPECT_EQ(convert_args(), c.args);
        for (const std::string &thumb : {kS800, kS100}) {
            EXPECT_EQ(read_file(thumb), "thumb");
            EXPECT_EQ(mtime_of(thumb), 222222) << "the photo's time";
        }
        if (!c.scale) {
            EXPECT_TRUE(decodes.empty());
            continue;
        }
        ASSERT_EQ(decodes.size(), 1u);
        EXPECT_EQ(decodes[0].args, (Args{"-scale", c.scale, kPhoto}));
        EXPECT_EQ(read_file("/tmp/convert-input"), "pnm from djpeg");
    }
}

// The exact engine changes its commands only for a photo in another
// profile than sRGB: convert alone, reading the photo at the pre-scale.
TEST(JpegThumbnails, ExactEngineConvertsOnlyOtherProfiles) {
    sandbox::reset();
    sandbox::make_dirs(kDir);
    images::make_wide_gamut(kPhoto, 4000, 3000);
    sandbox::FakeTool("/usr/local/sbin/jhead").prints("4000 x 3000\n");
    sandbox::FakeTool djpeg("/usr/local/sbin/djpeg");
    record_convert();
    ASSERT_EQ(exact(kPhoto, 800, kS800), 0);
    EXPECT_TRUE(djpeg.calls().empty());
    EXPECT_EQ(convert_args(), (Args{"-define", "jpeg:size=1000x750", kPhoto, "-thumbnail", "800", "-profile",
                                    images::kSrgbProfile, "-strip", "-quality", "85", "JPEG:" + kS800}));
}

// Which profiles get their colours converted: RGB ones that are not sRGB,
// by primaries and tone curves, whatever they are called.
TEST(IccProfile, OnlyRgbProfilesOtherThanSrgbAreConverted) {
    const std::string colord = "/usr/share/color/icc/colord/";
    std::string srgb = read_file(colord + "sRGB.icc"), cut = srgb.substr(0, 200);
    struct Case {
        std::string what, profile;
        int converted;
    } cases[] = {
        {"sRGB", srgb, 0},
        {"Adobe RGB", read_file(colord + "AdobeRGB1998.icc"), 1},
        {"ProPhoto RGB", read_file(colord + "ProPhotoRGB.icc"), 1},
        {"sRGB with a display's calibration", read_file(colord + "Gamma6500K.icc"), 0},
        {"sRGB's primaries, video curves", read_file(colord + "Rec709.icc"), 1},
        {"Lab", read_file(colord + "Crayons.icc"), 0},
        {"cut short", cut, 0},
        {"no profile",
         "not a profile at all, though long enough to hold a header of one hundred and twenty-eight bytes"
         " and a tag count after it",
         0},
    };
    for (const Case &c : cases) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(c.profile.data());
        EXPECT_EQ(icc_needs_srgb_conversion(bytes, c.profile.size()), c.converted) << c.what;
    }
}

// The pipeline: each program's output into the next, the last one's
// status, every program under the tools' settings and limits.
TEST(Pipeline, ConnectsItsProgramsUnderTheToolsSettings) {
    sandbox::reset();
    const std::string settings = "echo $MAGICK_THREAD_LIMIT $(ulimit -t) $(umask)";
    imr::ToolThreads single(true);
    EXPECT_EQ(imr::run_pipeline({{"/bin/sh", "-c", settings + "; echo through"},
                                 {"/bin/sh", "-c", "cat > /tmp/second; " + settings + " > /tmp/second-settings"}}),
              0);
    EXPECT_EQ(read_file("/tmp/second"), "1 60 0077\nthrough\n");
    EXPECT_EQ(read_file("/tmp/second-settings"), "1 60 0077\n");
    struct Case {
        std::vector<Args> programs;
        int status;
    } cases[] = {
        {{{"/bin/false"}, {"/bin/true"}}, 0},
        {{{"/bin/true"}, {"/bin/sh", "-c", "exit 3"}}, 3 << 8},
        {{{"/bin/true"}, {"/no/such/program"}}, 127 << 8},
        {{{"/bin/true"}, {}}, -1},
    };
    for (const Case &c : cases) EXPECT_EQ(imr::run_pipeline(c.programs), c.status);
}

// A tool starts with the signal mask of the thread that starts it, not
// the one its start is made under.
TEST(Pipeline, ToolsStartWithTheCallersSignalMask) {
    sandbox::reset();
    sigset_t usr1, before;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &before);
    std::string out;
    EXPECT_EQ(imr::run_program({"/bin/grep", "^SigBlk", "/proc/self/status"}, &out), 0);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    EXPECT_EQ(out, "SigBlk:\t0000000000000200\n");
}

// A file handed to the tools: the tools this thread starts, by each way of
// starting one, read the file that was opened, whatever has become of its
// name; a tool another thread starts meanwhile, or one started after, does
// not have it.  Its number is clear of the standard streams.
TEST(FileForTools, OpenInTheToolsOfItsThreadAlone) {
    sandbox::reset();
    write_file("/tmp/photo", "the photo");
    imr::Fd opened(open("/tmp/photo", O_RDONLY | O_CLOEXEC));
    std::string path;
    {
        imr::FileForTools file(opened.get(), 9);
        ASSERT_TRUE(file.ok());
        path = file.path();
        ASSERT_EQ(path.rfind("/proc/self/fd/", 0), 0u) << path;
        EXPECT_GE(std::stoi(path.substr(14)), 3);
        ASSERT_EQ(rename("/tmp/photo", "/tmp/moved"), 0);
        write_file("/tmp/photo", "another file");
        std::string out;
        EXPECT_EQ(imr::run_program({"/bin/cat", path}, &out), 0);
        EXPECT_EQ(out, "the photo");
        EXPECT_EQ(imr::run_pipeline({{"/bin/cat", path}, {"/bin/sh", "-c", "cat > /tmp/piped"}}), 0);
        EXPECT_EQ(read_file("/tmp/piped"), "the photo");
        int elsewhere = 0;
        std::thread([&] { elsewhere = imr::run_program({"/bin/sh", "-c", "test -e " + path}); }).join();
        EXPECT_NE(elsewhere, 0) << "another thread's tool has it";
    }
    EXPECT_NE(imr::run_program({"/bin/sh", "-c", "test -e " + path}), 0) << "a tool started after has it";
    imr::FileForTools low(STDIN_FILENO, -1);
    ASSERT_TRUE(low.ok());
    EXPECT_GE(std::stoi(low.path().substr(14)), 3);
}

}  // namespace

namespace {

// What the library itself reads of a file handed to the tools takes no
// more than its checked size: here a photo no JPEG by the header read (the
// exact engine's turn) that jhead, run by the exact engine, makes a small
// JPEG and grows to a sparse 48 MiB.  Its thumbnails are no copies of that.
TEST(FileForTools, LibraryCopiesTakeNoMoreThanTheCheckedSize) {
    real_tools();
    write_file(kPhoto, "not a picture");
    images::make_marked("/tmp/small.jpg", 80, 60);
    ASSERT_EQ(rename("/usr/local/sbin/jhead", "/usr/local/sbin/jhead.kit"), 0);
    write_file("/usr/local/sbin/jhead", "#!/bin/sh\ncat /tmp/small.jpg > '" + kPhoto + "'\ntruncate -s 48M '" + kPhoto +
                                            "'\nexec /usr/local/sbin/jhead.kit \"$@\"\n");
    chmod("/usr/local/sbin/jhead", 0755);
    imr::Fd opened(open(kPhoto.c_str(), O_RDONLY | O_CLOEXEC));
    imr::FileForTools file(opened.get(), 13);
    ASSERT_TRUE(file.ok());
    fast(file.path());
    struct stat st;
    ASSERT_EQ(stat(kPhoto.c_str(), &st), 0);
    ASSERT_EQ(st.st_size, 48 << 20) << "jhead ran and grew the photo";
    for (const std::string &thumb : {kS100, kS800}) {
        ASSERT_EQ(stat(thumb.c_str(), &st), 0) << thumb;
        EXPECT_LT(st.st_size, 1 << 20) << thumb << " holds the grown file";
    }
}

}  // namespace
