// The JPEG engine's command choice, copies and failures, with fake tools.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "include/ImR.h"
#include "tests/support/sandbox.h"

namespace {

using sandbox::Call;
using sandbox::FakeTool;
using sandbox::probe_files_left;
using sandbox::read_file;
using sandbox::write_file;
using Args = std::vector<std::string>;

// Tools get the source path, while events and file times come from the photo when one is given.
constexpr const char *kSrc = "/share/P/old copy.jpg";
constexpr const char *kDst = "/share/P/new.jpg";
constexpr const char *kPhoto = "/share/P/IMG 1.JPG";

struct stat stat_of(const char *path) {
    // Zeroed first, so that a failed stat yields time 0 and the comparison fails instead of
    // reading garbage.
    struct stat st = {};
    stat(path, &st);
    return st;
}

// A fresh sandbox with a source, a photo and the fake tools.
struct Scene {
    // jhead gets no script here, so each test that gets as far as the probe must set its output
    // first, through size_is or prints.
    Scene() {
        sandbox::make_dirs("/share/P");
        write_file(kSrc, "source jpeg");
        write_file(kPhoto, "photo");
        struct utimbuf times = {111111, 222222};
        utime(kPhoto, &times);
        djpeg.prints("pnm from djpeg");
        // convert writes a file rather than printing, because the engine sends its stdout to
        // /dev/null and names the destination as an argument.
        convert.writes(-1, "thumbnail");
    }

    void size_is(int w, int h) { jhead.prints(std::to_string(w) + " x " + std::to_string(h) + "\nOther: line\n"); }

    // Declared before the tools so that the reset runs before they are constructed.
    bool reset_ = (sandbox::reset(), true);
    FakeTool jhead{"/usr/local/sbin/jhead"};
    FakeTool djpeg{"/usr/local/sbin/djpeg"};
    FakeTool convert{"/usr/local/sbin/convert"};
};

enum Variant { kLonger, kShorter };

int run(Variant v, int size, int log = 1, const char *photo = kPhoto) {
    return v == kLonger ? resize_jpeg_image_ex(kSrc, kDst, size, log, photo)
                        : resize_jpeg_image_base_min(kSrc, kDst, size, log, photo);
}

// The longer or shorter side is compared with the size, and a side equal to it or below means a
// copy. The argument is "800" when the width is that side and "x800" when the height is, with a
// square taking the height in the longer variant. The pre-scale depends on side over size: 1600 /
// 800 = 2 gives none, 201 / 100 gives 1/2, 4000 / 800 = 5 gives 1/4, and 50 stays at 1/8. The row
// 3201 at 800, just above 4, still gives 1/2.
TEST(JpegEngine, CommandChoice) {
    struct Case {
        Variant variant;
        int w, h, size;
        const char *scale;      // djpeg pre-scale, null for none
        const char *thumbnail;  // -thumbnail argument, null for a copy
    } cases[] = {
        {kLonger, 4000, 3000, 800, "1/4", "800"},    {kLonger, 3000, 4000, 800, "1/4", "x800"},
        {kLonger, 1600, 1200, 800, nullptr, "800"},  {kLonger, 1000, 1000, 800, nullptr, "x800"},
        {kLonger, 800, 600, 800, nullptr, nullptr},  {kLonger, 12000, 9000, 800, "1/8", "800"},
        {kLonger, 40000, 30000, 800, "1/8", "800"},  {kLonger, 3201, 100, 800, "1/2", "800"},
        {kShorter, 4000, 3000, 100, "1/8", "x100"},  {kShorter, 3000, 4000, 100, "1/8", "100"},
        {kShorter, 150, 100, 100, nullptr, nullptr}, {kShorter, 10000, 90, 100, nullptr, nullptr},
        {kShorter, 201, 300, 100, "1/2", "100"},     {kShorter, 200, 300, 100, nullptr, "100"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " at " + std::to_string(c.size));
        Scene t;
        t.size_is(c.w, c.h);
        EXPECT_EQ(run(c.variant, c.size), 0);
        std::vector<Call> djpeg = t.djpeg.calls(), convert = t.convert.calls();
        if (!c.thumbnail) {
            EXPECT_TRUE(convert.empty() && djpeg.empty());
            EXPECT_EQ(read_file(kDst), "source jpeg");
            continue;
        }
        ASSERT_EQ(convert.size(), 1u);
        Args expected = {"-thumbnail", c.thumbnail, "-quality", "85"};
        // The shorter variant's extra options sit between the quality and the input, so the order
        // of these pushes matters.
        if (c.variant == kShorter) expected.insert(expected.end(), {"-compress", "JPEG"});
        // With a pre-scale convert reads djpeg's output from stdin, named "-"; without one it
        // opens the source itself.
        expected.push_back(c.scale ? "-" : kSrc);
        expected.push_back(std::string("JPEG:") + kDst);  // a JPEG whatever came from djpeg
        EXPECT_EQ(convert[0].args, expected);
        EXPECT_EQ(convert[0].stdout_target, "/dev/null");
        if (c.scale) {
            ASSERT_EQ(djpeg.size(), 1u);
            EXPECT_EQ(djpeg[0].args, (Args{"-scale", c.scale, kSrc}));
            EXPECT_EQ(convert[0].input, "pnm from djpeg");
        } else {
            EXPECT_TRUE(djpeg.empty());
        }
        EXPECT_EQ(read_file(kDst), "thumbnail");
    }
}

// The first line containing " x " decides, even when it holds no usable numbers. In the third case
// "Camera: 3 x zoom" gives 0 on both sides, so the file is copied and the real 640 x 480 line is
// not used. Leading spaces and trailing text do no harm: the last case reads 640 and 480.
TEST(JpegEngine, SizeLine) {
    struct Case {
        const char *probe;
        Variant variant;
        const char *thumbnail;  // null for a copy
    } cases[] = {
        {"Resolution   : 640 x 480\n", kLonger, "x100"},    // W reads 0: counts as W <= H
        {"Resolution   : 640 x 480\n", kShorter, nullptr},  // D = W = 0: copied
        {"Camera: 3 x zoom\n640 x 480\n", kLonger, nullptr},
        {"no size here\n  640 x 480 px\n", kLonger, "100"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.probe);
        Scene t;
        t.jhead.prints(c.probe);
        EXPECT_EQ(run(c.variant, 100), 0);
        std::vector<Call> convert = t.convert.calls();
        if (!c.thumbnail) {
            EXPECT_TRUE(convert.empty());
            continue;
        }
        ASSERT_EQ(convert.size(), 1u);
        EXPECT_EQ(convert[0].args[1], c.thumbnail);
    }
}

TEST(JpegEngine, ProbeRunsOnTheSourceIntoATempFile) {
    Scene t;
    t.size_is(4000, 3000);
    EXPECT_EQ(run(kLonger, 100), 0);
    std::vector<Call> jhead = t.jhead.calls();
    ASSERT_EQ(jhead.size(), 2u) << "the size probe, then the orientation probe";
    EXPECT_EQ(jhead[0].args, Args{kSrc});
    // The prefix is 15 characters long; only this fixed part of the temporary name is compared.
    EXPECT_EQ(jhead[0].stdout_target.substr(0, 15), "/tmp/jhead-tmp-");
    EXPECT_EQ(jhead[1].args, Args{kSrc});
    // The temporary file must be gone once the call returns.
    EXPECT_FALSE(probe_files_left());
}

// The pnm stream from djpeg carries no EXIF data, so the turn has to come from probing the source.
// It is a second convert run on the finished thumbnail, and orientation 6 means 90 degrees.
TEST(JpegEngine, TurnsTheThumbnailFromTheSourceOrientation) {
    Scene t;
    t.jhead.prints("4000 x 3000\nOrientation: 6\n");
    EXPECT_EQ(run(kLonger, 800), 0);
    std::vector<Call> convert = t.convert.calls();
    ASSERT_EQ(convert.size(), 2u);
    EXPECT_EQ(convert[1].args[0], "-rotate");
    EXPECT_EQ(convert[1].args[1], "90");
    EXPECT_EQ(convert[1].args[2], kDst);
}

TEST(JpegEngine, StartLinesAndTimes) {
    Scene t;
    t.size_is(4000, 3000);
    // The two streams are captured apart because the variants differ: the longer one prints its
    // start line to both, the shorter one to stderr alone, with the placeholder path added.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(kLonger, 800), 0);
    EXPECT_EQ(run(kShorter, 100), 0);
    std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, std::string("\t\t") + kSrc + "[800]\n");
    EXPECT_EQ(err, std::string("\t\t") + kSrc + "[800]\n\t\t" + kSrc + "[100]/home/httpd/v3_menu/pic/s100photo.png\n");
    EXPECT_EQ(stat_of(kDst).st_mtime, 222222);
    // Nothing may read the destination before this check, since a read can move its access time.
    EXPECT_EQ(stat_of(kDst).st_atime, 111111);
}

TEST(JpegEngine, Failures) {
    struct Case {
        const char *name;
        // The script runs after the scene's own set-up, so it replaces the default tool behaviour.
        std::function<void(Scene *)> script;
        const char *reason;
        size_t converts;
    } cases[] = {
        {"probe fails", [](Scene *t) { t->jhead.prints("4000 x 3000\n").exits(1); }, "Unable to open image file.", 0},
        {"no size line", [](Scene *t) { t->jhead.prints("Not a JPEG\n"); }, "Invalid image format.", 0},
        {"convert fails",
         [](Scene *t) {
             t->size_is(4000, 3000);
             t->convert.exits(1);
         },
         "Unable to create thumbnail.", 1},
        {"convert writes nothing",
         [](Scene *t) {
             t->size_is(4000, 3000);
             t->convert.writes(-1, "");
         },
         "Unable to create thumbnail.", 1},
    };
    for (const Case &c : cases)
        for (int size : {100, 800})
            for (int log : {0, 1}) {
                SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(size) + " log " + std::to_string(log));
                Scene t;
                c.script(&t);
                EXPECT_EQ(run(kLonger, size, log), -1);
                EXPECT_EQ(stat_of(kDst).st_mtime, 222222);
                // Here the longer variant picks its placeholder by size, unlike the GIF engine's
                // longer variant, which uses the small one even at 800.
                EXPECT_EQ(read_file(kDst), size == 800 ? sandbox::kPlaceholder800 : sandbox::kPlaceholder100);
                std::vector<std::string> expected;
                if (log) expected.push_back(std::string("ImR_all: Generate ") + kPhoto + " failed. (" + c.reason + ")");
                EXPECT_EQ(sandbox::events(), expected);
                EXPECT_FALSE(probe_files_left());
                // Failures before the thumbnail step expect 0 converts, and a failed thumbnail
                // expects 1, its own run.
                EXPECT_EQ(t.convert.calls().size(), c.converts) << "no turn after a failure";
            }
}

TEST(JpegEngine, NullPhotoPathUsesTheSource) {
    Scene t;
    t.jhead.exits(1);
    // These times differ from the photo's 222222, so the check below can tell which file lent
    // them.
    struct utimbuf times = {333333, 444444};
    utime(kSrc, &times);
    EXPECT_EQ(resize_jpeg_image(kSrc, kDst, 100, 1), -1);
    EXPECT_EQ(sandbox::events(), std::vector<std::string>{std::string("ImR_all: Generate ") + kSrc +
                                                          " failed. (Unable to open image file.)"});
    EXPECT_EQ(stat_of(kDst).st_mtime, 444444);
}

TEST(JpegEngine, WrappersChooseTheVariant) {
    Scene t;
    // At this size neither variant needs djpeg: 1600 / 800 = 2 and 1200 / 800 = 1.5. The fifth
    // convert argument is then the source for the longer side and "-compress" for the shorter.
    t.size_is(1600, 1200);
    struct Case {
        int mode;
        bool compress;
    } cases[] = {{0, false}, {1, true}, {2, false}, {-1, false}};
    // Mode 1 alone selects the shorter side; 0, 2 and -1 all give the longer.
    for (const Case &c : cases) EXPECT_EQ(resize_jpeg_image_v2(kSrc, kDst, 800, 1, c.mode), 0);
    EXPECT_EQ(resize_jpeg_image(kSrc, kDst, 800, 1), 0);
    std::vector<Call> convert = t.convert.calls();
    ASSERT_EQ(convert.size(), 5u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(convert[i].args[4] == "-compress", cases[i].compress) << "mode " << cases[i].mode;
    EXPECT_EQ(convert[4].args[4], kSrc);
    EXPECT_EQ(convert[1].args[1], "x800") << "shorter side of a landscape photo is its height";
}

// Quotes, a command substitution, a newline and a byte that is not valid UTF-8 must arrive as one
// unchanged argument, which holds only if no shell parses the names. 4000 x 3000 at 100 needs a
// pre-scale, so all three tools are exercised.
TEST(JpegEngine, HostileNamesReachTheToolsWhole) {
    Scene t;
    const std::string src = "/share/P/-a b'\"$(id)`;|&\n\xfe.jpg", dst = "/share/P/new 'x'.jpg";
    write_file(src, "source");
    t.size_is(4000, 3000);
    EXPECT_EQ(resize_jpeg_image_ex(src.c_str(), dst.c_str(), 100, 1, nullptr), 0);
    EXPECT_EQ(t.jhead.calls().at(0).args, Args{src});
    EXPECT_EQ(t.djpeg.calls().at(0).args.back(), src);
    EXPECT_EQ(t.convert.calls().at(0).args.back(), "JPEG:" + dst);
    EXPECT_EQ(read_file(dst), "thumbnail");
}

// A null source or destination returns -1 before the size probe starts, in both variants.
TEST(JpegEngine, NullPathsAreRefused) {
    Scene t;
    EXPECT_EQ(resize_jpeg_image_ex(nullptr, kDst, 100, 1, nullptr), -1);
    EXPECT_EQ(resize_jpeg_image_base_min(kSrc, nullptr, 100, 1, nullptr), -1);
    EXPECT_TRUE(t.jhead.calls().empty());
}

}  // namespace
