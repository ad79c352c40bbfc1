// The generic engine and the dispatch between it and the RAW engine: fake
// identify and convert for the command choice, real tools end to end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <functional>

#include "include/ImR.h"
#include "tests/support/images.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using sandbox::Call;
using sandbox::FakeTool;
using sandbox::read_file;
using sandbox::write_file;
using Args = std::vector<std::string>;

// Checks how thumbnails are made with identify and convert, and how a source's name leads to that
// route, to dcraw, or to the JPEG and GIF tools. The tests with fake tools start each case in a
// fresh sandbox, script the tools' answers, run a resize and read back the recorded command lines,
// the destination, its time stamp or the event log. kSrc supplies the image bytes while kPhoto
// supplies the time stamp and the name used in the log, so they are two files with different
// contents. The last fixture swaps in real tools to confirm sizes, orientation and a failing case.
constexpr const char *kSrc = "/share/P/scan 1.png";
constexpr const char *kDst = "/share/P/thumb.jpg";
constexpr const char *kPhoto = "/share/P/scan.png";

// One case's sandbox and its fake tools. Once size_is has been called the defaults describe a run
// that succeeds; a test overrides a tool afterwards to break a single step.
struct Scene {
    Scene() {
        sandbox::make_dirs("/share/P");
        write_file(kSrc, "png bytes");
        write_file(kPhoto, "photo");
        // Access and modification time differ from each other and from those of a new file, so
        // 222222 on a thumbnail shows that kPhoto's modification time was carried over.
        struct utimbuf times = {111111, 222222};
        utime(kPhoto, &times);
        // Index -1 stands for the last argument, the place where convert's command line has the
        // destination.
        convert.writes(-1, "thumbnail");
    }
    void size_is(int w, int h) { identify.prints(std::to_string(w) + " x " + std::to_string(h)); }

    // Members are initialised in declaration order and before the constructor body, so this flag
    // has to stay first: it resets the sandbox before the fakes are set up and the files are
    // written.
    bool reset_ = (sandbox::reset(), true);
    FakeTool identify{"/usr/local/sbin/identify"};
    FakeTool convert{"/usr/local/sbin/convert"};
    FakeTool dcraw{"/usr/local/sbin/dcraw"};
};

TEST(OtherEngine, CopyOrScale) {
    // In ImageMagick geometry "100" sets the width and "x100" the height; the other side follows
    // from the aspect ratio.
    auto fit = [](const char *side) { return Args{"-thumbnail", side, "-auto-orient", "-quality", "85", kSrc, kDst}; };
    // The ^ makes 100 x 100 a minimum, so 640 x 480 becomes about 133 x 100, and -extent then
    // keeps the middle 100 x 100 of it.
    const Args square = {"-thumbnail", "100x100^", "-auto-orient", "-gravity", "center", "-extent",
                         "100x100",    "-quality", "85",           kSrc,       kDst};
    const Args copy;
    // Mode 0 measures the longer side, mode 1 the shorter. At size 100 mode 0 still copies a side
    // of 150 and scales one of 151, but at size 800 it already scales 801; mode 1 at size 100
    // scales from 101. The side measured is the one named to convert, so 640 x 101 in mode 1 gives
    // x100. For a 400 x 400 square mode 0 names the height and mode 1 the width.
    struct Case {
        int mode, w, h, size;
        Args convert;  // empty: an unchanged copy
    } cases[] = {
        {0, 150, 100, 100, copy},       {0, 151, 100, 100, fit("100")},  {0, 301, 200, 100, fit("100")},
        {0, 800, 600, 800, copy},       {0, 801, 600, 800, fit("800")},  {0, 1601, 1200, 800, fit("800")},
        {1, 640, 100, 100, copy},       {1, 640, 101, 100, fit("x100")}, {0, 400, 400, 100, fit("x100")},
        {1, 400, 400, 100, fit("100")}, {2, 120, 90, 100, copy},         {2, 640, 480, 100, square},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " " + std::to_string(c.w) + " x " + std::to_string(c.h) +
                     " at " + std::to_string(c.size));
        Scene t;
        t.size_is(c.w, c.h);
        testing::internal::CaptureStderr();
        EXPECT_EQ(resize_other_image_base_minmax(kSrc, kDst, c.size, 1, c.mode, kPhoto), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("\t\t") + kSrc + "[" + std::to_string(c.size) + "]\n");
        std::vector<Call> identify = t.identify.calls(), convert = t.convert.calls();
        ASSERT_EQ(identify.size(), 1u);
        EXPECT_EQ(identify[0].args, (Args{"-format", "%w x %h", kSrc}));
        if (c.convert.empty()) {
            EXPECT_TRUE(convert.empty());
            EXPECT_EQ(read_file(kDst), "png bytes") << "copied byte for byte, whatever dst is called";
        } else {
            ASSERT_EQ(convert.size(), 1u);
            EXPECT_EQ(convert[0].args, c.convert);
            EXPECT_EQ(read_file(kDst), "thumbnail");
        }
        // The photo's time has to arrive on both routes, the plain copy and the converted file.
        struct stat st;
        ASSERT_EQ(stat(kDst, &st), 0);
        EXPECT_EQ(st.st_mtime, 222222);
        EXPECT_TRUE(sandbox::events().empty());
    }
}

// convert picks its output format by the destination's extension; a name
// that tells none gets a JPEG.
TEST(OtherEngine, DestinationWithoutImageExtensionGetsJpeg) {
    // Just the last path component counts, so the dot in /share/P.d is no extension. Letter case
    // is ignored, and .tmp is treated like a missing extension.
    struct Case {
        const char *dst, *arg;
    } cases[] = {
        {"/share/P/thumb.jpg", "/share/P/thumb.jpg"},      {"/share/P/thumb.PNG", "/share/P/thumb.PNG"},
        {"/share/P/thumb.webp", "/share/P/thumb.webp"},    {"/share/P/new-Ab12Cd", "JPEG:/share/P/new-Ab12Cd"},
        {"/share/P/thumb.tmp", "JPEG:/share/P/thumb.tmp"}, {"/share/P.d/thumb", "JPEG:/share/P.d/thumb"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dst);
        Scene t;
        sandbox::make_dirs("/share/P.d");
        // A side of 640 is above the 150 still copied at size 100, so convert has to run and its
        // destination argument can be inspected.
        t.size_is(640, 480);
        testing::internal::CaptureStderr();
        EXPECT_EQ(resize_other_image_base_minmax(kSrc, c.dst, 100, 1, 0, kPhoto), 0);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(t.convert.calls().size(), 1u);
        EXPECT_EQ(t.convert.calls()[0].args.back(), c.arg);
        // The JPEG: prefix is an instruction to convert and not part of the file name, so the
        // result is found at dst itself.
        EXPECT_EQ(read_file(c.dst), "thumbnail");
    }
}

// Each script breaks one step. The caller gets -1 and a placeholder picture at the destination;
// the event, written only when log is set, names kPhoto and not the source that was read.
TEST(OtherEngine, Failures) {
    // The answer 640x480 lacks the spaces of the requested "%w x %h" layout, so it is refused
    // although a reader can see a size in it.
    struct Case {
        const char *name;
        std::function<void(Scene *)> script;
        const char *reason;
    } cases[] = {
        {"identify fails",
         [](Scene *t) {
             // The printed size is valid, so the exit status alone has to stop the run.
             t->size_is(640, 480);
             t->identify.exits(1);
         },
         "Unable to open image file."},
        {"no size", [](Scene *t) { t->identify.prints("640x480"); }, "Invalid image format."},
        {"convert fails",
         [](Scene *t) {
             t->size_is(640, 480);
             t->convert.exits(1);
         },
         "Unable to create thumbnail."},
        {"convert writes nothing",
         [](Scene *t) {
             t->size_is(640, 480);
             // The exit status stays as in a good run, so the empty result itself has to be
             // noticed.
             t->convert.writes(-1, "");
         },
         "Unable to create thumbnail."},
    };
    for (const Case &c : cases)
        for (int log : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + " log " + std::to_string(log));
            Scene t;
            c.script(&t);
            EXPECT_EQ(resize_other_image_base_minmax(kSrc, kDst, 100, log, 0, kPhoto), -1);
            EXPECT_EQ(read_file(kDst), sandbox::kPlaceholder100);
            std::vector<std::string> expected;
            if (log) expected.push_back(std::string("ImR_all: Generate ") + kPhoto + " failed. (" + c.reason + ")");
            EXPECT_EQ(sandbox::events(), expected);
            EXPECT_FALSE(sandbox::probe_files_left());
        }
}

TEST(OtherEngine, DispatchByExtensionWithoutPhotoPath) {
    // The extension is matched in any letter case and in the file name alone: the folder
    // /share/P.nef does not turn its photo into a RAW file.
    struct Case {
        const char *name;
        bool raw;
    } cases[] = {{"/share/P/photo.NEF", true},
                 {"/share/P/photo.dng", true},
                 {"/share/P/photo.png", false},
                 {"/share/P/photo", false},
                 {"/share/P.nef/photo", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scene t;
        sandbox::make_dirs(fs::path(c.name).parent_path());
        write_file(c.name, "image");
        // Different from the 222222 that Scene gives kPhoto, so a stamp taken from the wrong file
        // would show.
        struct utimbuf times = {555555, 666666};
        utime(c.name, &times);
        t.size_is(4000, 3000);
        t.dcraw.prints("Thumb size:  4000 x 3000\n", 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(resize_other_image_v2(c.name, kDst, 100, 1, 0), 0);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(t.dcraw.calls().size(), c.raw ? 2u : 0u);
        EXPECT_EQ(t.identify.calls().size(), c.raw ? 0u : 1u);
        struct stat st;
        ASSERT_EQ(stat(kDst, &st), 0);
        EXPECT_EQ(st.st_mtime, 666666) << "times from the source: no photo path";
    }
}

// ImR_Resize_Image: the engine a name calls for, told by the tool it runs
// first.
TEST(ResizeImage, EngineByTheSourcesName) {
    // the smallest file giflib opens: header, 640 x 480 screen, trailer
    const std::string gif = std::string("GIF89a\x80\x02\xE0\x01\0\0\0;", 13);
    // The mode matters as well as the name: JPEG names go to jhead in modes 0 and 1, but a.jpg in
    // mode 2 goes to identify.
    struct Case {
        const char *name;
        int mode;
        const char *tool;
    } cases[] = {
        {"/share/P/a.JPG", 0, "jhead"},    {"/share/P/a.jpeg", 1, "jhead"}, {"/share/P/a.Gif", 0, "gifinter"},
        {"/share/P/a.png", 0, "identify"}, {"/share/P/a.NEF", 0, "dcraw"},  {"/share/P/a.jpg", 2, "identify"},
        {"/share/P.jpg/a", 0, "identify"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(c.mode));
        sandbox::reset();
        sandbox::make_dirs(fs::path(c.name).parent_path());
        // The GIF route needs bytes that giflib accepts before its tool is run; for the other
        // names a few bytes of text are enough to reach the first tool.
        write_file(c.name, std::string(c.tool) == "gifinter" ? gif : "image");
        FakeTool jhead("/usr/local/sbin/jhead"), identify("/usr/local/sbin/identify"), dcraw("/usr/local/sbin/dcraw"),
            gifinter("/usr/local/sbin/gifinter"), gifrsize("/usr/local/sbin/gifrsize"),
            convert("/usr/local/sbin/convert"), djpeg("/usr/local/sbin/djpeg");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The return value is ignored because the fakes are not scripted to yield a thumbnail; the
        // first entry in the tool log already tells the engine.
        ImR_Resize_Image(c.name, kDst, 100, 0, c.mode);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        std::vector<std::string> log = sandbox::tool_log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0], std::string(c.tool) + " 1");
    }
    EXPECT_EQ(ImR_Resize_Image(nullptr, kDst, 100, 0, 0), -1);
}

class OtherEngineReal : public sandbox::Test {
  protected:
    OtherEngineReal() {
        sandbox::install_real_tools();
        sandbox::make_dirs("/share/P");
    }
};

TEST_F(OtherEngineReal, PngScaledAndCropped) {
    images::make_marked("/share/P/photo.png", 640, 480, "PNG");
    EXPECT_EQ(resize_other_image_v2("/share/P/photo.png", kDst, 100, 1, 0), 0);
    // Mode 0 keeps the whole picture: 480 * 100 / 640 = 75.
    EXPECT_EQ(images::size_of(kDst), (images::Size{100, 75}));
    EXPECT_EQ(images::red_corner(kDst), "top-left");
    EXPECT_EQ(resize_other_image_v2("/share/P/photo.png", kDst, 100, 1, 2), 0);
    EXPECT_EQ(images::size_of(kDst), (images::Size{100, 100}));
    EXPECT_TRUE(sandbox::events().empty());
}

// identify prints a size per frame with no line end between them, so the
// height reads as one long number and convert writes numbered files.
TEST_F(OtherEngineReal, AnimatedGifLeavesNoThumbnailAndFails) {
    // Three frames print as "160 x 120160 x 120160 x 120", read as width 160 and height 120160.
    // That passes as a size, so convert still runs, and the failure is found only when no file
    // appears under the destination's own name.
    images::make_animated_gif("/share/P/anim.gif", 160, 120, 3);
    EXPECT_EQ(resize_other_image_v2("/share/P/anim.gif", kDst, 100, 1, 0), -1);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing two binary pictures.
    EXPECT_TRUE(read_file(kDst) == read_file(sandbox::kPic100));
    EXPECT_EQ(sandbox::events(),
              (std::vector<std::string>{"ImR_all: Generate /share/P/anim.gif failed. (Unable to create thumbnail.)"}));
    EXPECT_TRUE(fs::exists("/share/P/thumb-0.jpg")) << "convert's numbered files stay";
}

}  // namespace
