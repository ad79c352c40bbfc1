// The RAW extension table and the RAW engine: fake dcraw and convert for
// the command choice and the failures, a DNG made here for the real tools.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <functional>

#include "include/ImR.h"
#include "tests/support/images.h"
#include "tests/support/sandbox.h"

namespace {

using sandbox::Call;
using sandbox::FakeTool;
using sandbox::probe_files_left;
using sandbox::read_file;
using sandbox::write_file;
using Args = std::vector<std::string>;

// Checks the lookup of RAW extensions and the making of thumbnails from the preview inside a RAW
// file. The engine asks dcraw for the preview's size, picks convert's arguments from that size,
// the mode and the wanted size, then feeds the extracted preview to convert, whose output becomes
// the destination. On failure a placeholder takes its place and, if logging is on, an event is
// recorded. Fake tools, set up afresh by Scene for each run, record the commands; the last test
// runs the real tools on a DNG made on the spot.
constexpr const char *kSrc = "/share/P/copy of IMG_1.CR2";
constexpr const char *kDst = "/share/P/thumb.jpg";
// Passed as the last argument, this file lends the thumbnail its modification time and the event
// its name. When null is passed, the source serves for both.
constexpr const char *kPhoto = "/share/P/IMG_1.CR2";

TEST(RawExtensions, TableAndLookup) {
    const char *expected[] = {"arw", "nef", "cr2", "rw2", "crw", "raf", "raw", "orf", "srf", "sr2", "dcr",
                              "k25", "kdc", "mrw", "pef", "3fr", "erf", "mef", "mos", "dng", "x3f"};
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_STREQ(dRAW_EXT_ARRAY[i].ext, expected[i]);
        EXPECT_EQ(dRAW_EXT_ARRAY[i].value, 0);
    }
    // A null extension ends the table, right after the 21 known rows.
    EXPECT_EQ(dRAW_EXT_ARRAY[std::size(expected)].ext, nullptr);
    struct Case {
        const char *name;
        // The row is the index in the table, or -1. Case is ignored and only what follows the last
        // dot of the file name counts: "a.b.dng" gives 19, while the dot in the folder "set.raw"
        // and the longer "nefx" give -1.
        int row;
    } cases[] = {{"IMG_0001.CR2", 2}, {"a.b.dng", 19}, {"x.X3F", 20},  {"a.ArW", 0},
                 {"photo.jpg", -1},   {"photo", -1},   {"photo.", -1}, {"/share/set.raw/IMG", -1},
                 {"nef", -1},         {".nef", 1},     {"a.nefx", -1}};
    for (const Case &c : cases) EXPECT_EQ(Is_RAW_File(c.name), c.row) << c.name;
    EXPECT_EQ(Is_RAW_File(nullptr), -1);
}

struct Scene {
    Scene() {
        sandbox::make_dirs("/share/P");
        write_file(kSrc, "raw data");
        write_file(kPhoto, "photo");
        // The second value is the modification time, the one the tests look for on the thumbnail.
        struct utimbuf times = {111111, 222222};
        utime(kPhoto, &times);
        convert.writes(-1, "thumbnail");
    }
    // The first run of dcraw answers the probe, the second delivers the preview. The full size is
    // a decoy: it must not be taken for the preview's size.
    void preview_is(const std::string &probe_line) {
        dcraw.prints("Filename: x\n" + probe_line + "Full size: 6000 x 4000\n", 1).prints("preview jpeg", 2);
    }
    void preview_is(int w, int h) {
        preview_is("Thumb size:  " + std::to_string(w) + " x " + std::to_string(h) + "\n");
    }

    // Members are initialized in order of declaration, so the sandbox is emptied before the fake
    // tools are installed in it. Moved below them, the reset would come after their setup.
    bool reset_ = (sandbox::reset(), true);
    FakeTool dcraw{"/usr/local/sbin/dcraw"};
    FakeTool convert{"/usr/local/sbin/convert"};
};

TEST(RawEngine, CommandChoice) {
    const std::string out = std::string("JPEG:") + kDst;  // a JPEG whatever the destination's name
    // The preview keeps its own size: it is only turned upright and encoded again.
    const Args own = {"-auto-orient", "-quality", "85", "-", out};
    // A bare number bounds the width and "x100" the height; the other side follows from the
    // proportions.
    auto fit = [&](const char *side) { return Args{"-thumbnail", side, "-auto-orient", "-quality", "85", "-", out}; };
    // The ^ makes the image cover the box and -extent cuts off the excess around the centre: 300 x
    // 200 at 100 becomes 150 x 100, then 100 x 100.
    auto square = [&](const char *s) {
        std::string box = std::string(s) + "x" + s;
        return Args{"-thumbnail", box + "^",  "-auto-orient", "-gravity", "center", "-extent",
                    box,          "-quality", "85",           "-",        out};
    };
    // Modes 0 and 3 bound the longer side, mode 1 the shorter, mode 2 crops a square whatever the
    // preview's size. In modes 0 and 1 a preview whose bounded side is at most 2T is not resized:
    // at size 100 in mode 0, T is 150, so 300 stays and 301 is fitted. A preview of 0 x 0 also
    // stays as it is. For equal sides mode 0 bounds the height and mode 1 the width.
    struct Case {
        int mode, w, h, size;
        Args convert;
    } cases[] = {
        {0, 300, 200, 100, own},
        {0, 301, 200, 100, fit("100")},  // T = 150
        {0, 1200, 900, 400, own},
        {0, 1201, 900, 400, fit("400")},  // T = 600
        {0, 802, 600, 401, own},
        {0, 803, 600, 401, fit("401")},  // T = 401
        {0, 1600, 1067, 800, own},
        {0, 1616, 1080, 800, fit("800")},
        {1, 1616, 1080, 100, fit("x100")},
        {1, 200, 300, 100, own},  // T = S
        {0, 640, 640, 100, fit("x100")},
        {1, 640, 640, 100, fit("100")},
        {3, 300, 1000, 100, fit("x100")},
        {0, 0, 0, 100, own},
        {2, 300, 200, 100, square("100")},
        {2, 0, 0, 800, square("800")},
        {2, 4000, 3000, 800, square("800")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " " + std::to_string(c.w) + " x " + std::to_string(c.h) +
                     " at " + std::to_string(c.size));
        // A new scene per case clears the recorded calls and the last thumbnail.
        Scene t;
        t.preview_is(c.w, c.h);
        testing::internal::CaptureStderr();
        EXPECT_EQ(resize_raw_image_base_minmax(kSrc, kDst, c.size, 1, c.mode, kPhoto), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("\t\t") + kSrc + "[" + std::to_string(c.size) + "]\n");
        std::vector<Call> dcraw = t.dcraw.calls(), convert = t.convert.calls();
        // Ends the test unless both runs were recorded, as they are indexed next.
        ASSERT_EQ(dcraw.size(), 2u);
        // The path contains a blank and must still arrive as one argument.
        EXPECT_EQ(dcraw[0].args, (Args{"-i", "-v", kSrc}));
        EXPECT_EQ(dcraw[1].args, (Args{"-c", "-e", kSrc}));
        ASSERT_EQ(convert.size(), 1u);
        EXPECT_EQ(convert[0].args, c.convert);
        // The "-" argument makes convert read standard input, so the preview must have come
        // through there.
        EXPECT_EQ(convert[0].input, "preview jpeg");
        EXPECT_EQ(read_file(kDst), "thumbnail");
        EXPECT_FALSE(probe_files_left());
        struct stat st;
        ASSERT_EQ(stat(kDst, &st), 0);
        // This is the time of the photo, not that of the copy the preview was read from.
        EXPECT_EQ(st.st_mtime, 222222);
    }
}

TEST(RawEngine, Failures) {
    struct Case {
        const char *name;
        std::function<void(Scene *)> script;
        const char *reason;
    } cases[] = {
        {"no preview", [](Scene *t) { t->preview_is(std::string("no thumbnail here\n")); }, "Invalid image format."},
        {"convert fails",
         [](Scene *t) {
             t->preview_is(4000, 3000);
             t->convert.exits(1);
         },
         "Unable to create thumbnail."},
        {"convert writes nothing",
         [](Scene *t) {
             // An empty output counts as a failure even though convert itself reports none.
             t->preview_is(4000, 3000);
             t->convert.writes(-1, "");
         },
         "Unable to create thumbnail."},
    };
    for (const Case &c : cases)
        for (int log : {0, 1})
            for (const char *photo : {kPhoto, static_cast<const char *>(nullptr)}) {
                SCOPED_TRACE(std::string(c.name) + " log " + std::to_string(log) + (photo ? " photo" : " no photo"));
                Scene t;
                c.script(&t);
                // Set after Scene has written the source, and unlike the photo's time, so the
                // check below can tell which file the time came from.
                struct utimbuf src_times = {333333, 444444};
                utime(kSrc, &src_times);
                EXPECT_EQ(resize_raw_image_base_minmax(kSrc, kDst, 800, log, 0, photo), -1);
                // The placeholder is written with logging off too; the flag governs only the
                // event.
                EXPECT_EQ(read_file(kDst), sandbox::kPlaceholder800);
                struct stat st;
                ASSERT_EQ(stat(kDst, &st), 0);
                EXPECT_EQ(st.st_mtime, photo ? 222222 : 444444);
                std::vector<std::string> expected;
                if (log)
                    expected.push_back(std::string("ImR_all: Generate ") + (photo ? kPhoto : kSrc) + " failed. (" +
                                       c.reason + ")");
                EXPECT_EQ(sandbox::events(), expected);
                EXPECT_FALSE(probe_files_left());
            }
}

// The probe pipeline's status is that of its last command, awk.
TEST(RawEngine, FailedProbePipeline) {
    Scene t;
    // The preview is a good one, so only awk's exit status can make this run fail.
    t.preview_is(4000, 3000);
    FakeTool awk("/bin/awk");
    awk.exits(2);
    EXPECT_EQ(resize_raw_image_base_minmax(kSrc, kDst, 100, 1, 0, kPhoto), -1);
    EXPECT_EQ(read_file(kDst), sandbox::kPlaceholder100);
    // The reason differs from that of a probe that ran but found no preview size, which is
    // "Invalid image format."
    EXPECT_EQ(sandbox::events(), (std::vector<std::string>{std::string("ImR_all: Generate ") + kPhoto +
                                                           " failed. (Unable to open image file.)"}));
    // The engine gives up before convert is started.
    EXPECT_TRUE(t.convert.calls().empty());
    EXPECT_FALSE(probe_files_left());
}

TEST(RawEngine, DngPreviewWithTheRealTools) {
    sandbox::reset();
    sandbox::install_real_tools();
    sandbox::make_dirs("/share/P");
    images::make_marked("/share/P/preview.jpg", 320, 240);
    images::make_dng("/share/P/IMG 1.DNG", "/share/P/preview.jpg");
    struct Case {
        // From 320 x 240, mode 0 at 100 bounds the width and gives 100 x 75. Mode 1 bounds the
        // height: 320 * 100 / 240 is 133. At 800 the preview is below the threshold and keeps its
        // size.
        int size, mode;
        images::Size thumb;
    } cases[] = {{100, 0, {100, 75}}, {100, 1, {133, 100}}, {100, 2, {100, 100}}, {800, 0, {320, 240}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " mode " + std::to_string(c.mode));
        EXPECT_EQ(resize_raw_image_base_minmax("/share/P/IMG 1.DNG", kDst, c.size, 1, c.mode, nullptr), 0);
        EXPECT_EQ(images::size_of(kDst), c.thumb);
        // The marked corner shows that the picture was neither turned nor mirrored on its way.
        EXPECT_EQ(images::red_corner(kDst), "top-left");
    }
    // Logging was on for each run, so an empty list means that no failure was reported.
    EXPECT_TRUE(sandbox::events().empty());
}

}  // namespace
