// The GIF engine's sizes, copies and failures, with fake gifinter/gifrsize.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "include/ImR.h"
#include "tests/support/sandbox.h"

namespace {

using sandbox::Call;
using sandbox::FakeTool;
using sandbox::read_file;
using sandbox::write_file;
using Args = std::vector<std::string>;

// The source path has a space in it, so the exact argument checks below also show that the path
// reaches a tool as one argument. The photo is a separate file that lends its name to events and
// its times to the result.
constexpr const char *kSrc = "/share/P/old anim.gif";
constexpr const char *kDst = "/share/P/new.gif";
constexpr const char *kPhoto = "/share/P/anim.GIF";

// The smallest file giflib opens: header, logical screen, trailer.
std::string gif_header(int w, int h) {
    // Width and height follow the signature as two bytes each, low byte first, so 300 becomes 2c
    // 01.
    std::string gif = "GIF89a";
    for (int v : {w, h}) {
        gif.push_back(static_cast<char>(v & 0xff));
        gif.push_back(static_cast<char>(v >> 8));
    }
    // The explicit length of 4 is needed because the literal starts with a zero byte and would
    // otherwise give an empty string.
    gif += std::string("\0\0\0;", 4);
    return gif;
}

struct Scene {
    explicit Scene(int w, int h) {
        sandbox::make_dirs("/share/P");
        write_file(kSrc, gif_header(w, h));
        write_file(kPhoto, "photo");
        // The access time comes first and the modification time second, so a result that took the
        // photo's times shows 222222.
        struct utimbuf times = {111111, 222222};
        utime(kPhoto, &times);
        gifinter.prints("gif stream");
        gifrsize.prints("resized gif");
    }

    // Members are initialised in declaration order, so this must stay above the fake tools: the
    // reset has to run before they are set up. The constructor body runs after all three.
    bool reset_ = (sandbox::reset(), true);
    FakeTool gifinter{"/usr/local/sbin/gifinter"};
    FakeTool gifrsize{"/usr/local/sbin/gifrsize"};
};

enum Variant { kLonger, kShorter };

// Logging defaults to on, so a test that expects no events proves that the engine stayed silent
// although it was allowed to log.
int run(Variant v, int size, int log = 1) {
    return v == kLonger ? resize_gif_image_ex(kSrc, kDst, size, log, "/share/P", kPhoto)
                        : resize_gif_image_base_min(kSrc, kDst, size, log, "/share/P", kPhoto);
}

// The first variant fits the longer side to the size, the second the shorter side, and fractions
// are cut: 1024 x 768 at 100 gives 768 * 100 / 1024 = 75, or 1024 * 100 / 768 = 133. A copy needs
// both sides below the size, so 100 x 50 at 100 is still resized, and even enlarged to 200 x 100
// by the shorter side. The row 100 x 21 expects 20 where exact arithmetic gives 21, so a rewritten
// formula must keep the engine's rounding.
TEST(GifEngine, ScaledSizes) {
    struct Case {
        int w, h, size;
        const char *longer[2], *shorter[2];  // -S width height, null for a copy
    } cases[] = {
        {1024, 768, 100, {"100", "75"}, {"133", "100"}},
        {768, 1024, 100, {"75", "100"}, {"100", "133"}},
        {1024, 768, 800, {"800", "600"}, {"1066", "800"}},
        {100, 50, 100, {"100", "50"}, {"200", "100"}},
        {100, 21, 100, {"100", "20"}, {"476", "100"}},
        {100, 11, 100, {"100", "11"}, {"909", "100"}},
        {500, 500, 100, {"100", "100"}, {"100", "100"}},
        {640, 480, 800, {nullptr, nullptr}, {nullptr, nullptr}},
        {99, 99, 100, {nullptr, nullptr}, {nullptr, nullptr}},
        {0, 300, 100, {"100", "100"}, {"100", "100"}},  // a zero side counts as square
        {300, 0, 100, {"100", "100"}, {"100", "100"}},
    };
    for (const Case &c : cases)
        for (Variant v : {kLonger, kShorter}) {
            SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + (v == kLonger ? " longer" : " shorter"));
            // A new scene for each run keeps the call lists and the destination free of the
            // previous case.
            Scene t(c.w, c.h);
            EXPECT_EQ(run(v, c.size), 0);
            const char *const *expected = v == kLonger ? c.longer : c.shorter;
            std::vector<Call> rsize = t.gifrsize.calls();
            if (!expected[0]) {
                // A copy starts neither tool, and the destination must equal the source byte for
                // byte.
                EXPECT_TRUE(rsize.empty() && t.gifinter.calls().empty());
                EXPECT_EQ(read_file(kDst), gif_header(c.w, c.h));
                continue;
            }
            // This has to be an ASSERT, because the lines after it index the first call.
            ASSERT_EQ(rsize.size(), 1u);
            EXPECT_EQ(rsize[0].args, (Args{"-S", expected[0], expected[1]}));
            // gifinter's output is gifrsize's input, and gifrsize's stdout is the destination
            // itself.
            EXPECT_EQ(rsize[0].input, "gif stream");
            EXPECT_EQ(rsize[0].stdout_target, kDst);
            EXPECT_EQ(t.gifinter.calls().at(0).args, (Args{"-s", kSrc}));
            EXPECT_EQ(read_file(kDst), "resized gif");
        }
}

// A resize that fails after the GIF was opened still returns 0 and logs nothing, unlike a source
// that cannot be read, which returns -1. The placeholder depends on variant and size.
TEST(GifEngine, FailedResizeLeavesThePlaceholderAndSucceeds) {
    struct Case {
        Variant variant;
        int size;
        const char *placeholder;
    } cases[] = {
        {kLonger, 800, sandbox::kPlaceholder100},
        {kShorter, 800, sandbox::kPlaceholder800},
        {kShorter, 400, sandbox::kPlaceholderDefault},
    };
    for (const Case &c : cases)
        for (bool writes_nothing : {false, true}) {
            Scene t(2000, 1000);
            // A tool that exits normally but prints nothing counts as failed, just like one that
            // exits with 1.
            if (writes_nothing)
                t.gifrsize.prints("");
            else
                t.gifrsize.exits(1);
            EXPECT_EQ(run(c.variant, c.size), 0);
            EXPECT_EQ(read_file(kDst), c.placeholder);
            EXPECT_TRUE(sandbox::events().empty());
            struct stat st;
            ASSERT_EQ(stat(kDst, &st), 0);
            EXPECT_EQ(st.st_mtime, 222222);
        }
}

TEST(GifEngine, NotAGif) {
    for (int log : {0, 1}) {
        Scene t(10, 10);
        write_file(kSrc, "not a gif at all");
        EXPECT_EQ(run(kLonger, 800, log), -1);
        EXPECT_EQ(read_file(kDst), sandbox::kPlaceholder100) << "the longer side always uses the small placeholder";
        std::vector<std::string> expected;
        // The event names the photo, not the source that was actually opened.
        if (log) expected.push_back(std::string("ImR_all: Generate ") + kPhoto + " failed. (Invalid image format.)");
        EXPECT_EQ(sandbox::events(), expected);
        struct stat st;
        ASSERT_EQ(stat(kDst, &st), 0);
        EXPECT_EQ(st.st_mtime, 222222);
        EXPECT_TRUE(t.gifrsize.calls().empty());
    }
    Scene t(10, 10);
    // With no photo and no source there is no file to take times from, yet the placeholder must
    // still be written.
    EXPECT_EQ(resize_gif_image_base_min("/share/P/missing.gif", kDst, 800, 0, "", nullptr), -1);
    EXPECT_EQ(read_file(kDst), sandbox::kPlaceholder800);
}

TEST(GifEngine, WrappersChooseTheVariant) {
    Scene t(1024, 768);
    // Mode 1 picks the shorter side, which shows as width 133 instead of 100; modes 0 and 2 and
    // the plain wrapper pick the longer. The four calls pile up in one scene, in this order.
    for (int mode : {0, 1, 2}) EXPECT_EQ(resize_gif_image_v2(kSrc, kDst, 100, 1, "/share/P", mode), 0);
    EXPECT_EQ(resize_gif_image(kSrc, kDst, 100, 1, "/share/P"), 0);
    std::vector<Call> rsize = t.gifrsize.calls();
    ASSERT_EQ(rsize.size(), 4u);
    const char *widths[] = {"100", "133", "100", "100"};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(rsize[i].args[1], widths[i]);
    struct stat st;
    ASSERT_EQ(stat(kDst, &st), 0);
    struct stat src_st;
    ASSERT_EQ(stat(kSrc, &src_st), 0);
    EXPECT_EQ(st.st_mtime, src_st.st_mtime) << "no photo path: the source lends its times";
}

}  // namespace
