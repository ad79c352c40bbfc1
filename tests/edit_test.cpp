// The editing commands: the size probe, rotation and watermark, first with
// fake tools that record the exact arguments, then with the real tools.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "include/ImR.h"
#include "tests/support/images.h"
#include "tests/support/sandbox.h"

namespace {

using sandbox::Call;
using sandbox::FakeTool;
using Args = std::vector<std::string>;

constexpr const char *kDir = "/share/Photos";
// The blanks in these names would split them into extra arguments if a command line were ever
// parsed on the way, and the exact argument lists compared below would no longer match.
constexpr const char *kSrc = "/share/Photos/IMG 1.JPG";
constexpr const char *kDst = "/share/Photos/edited copy.jpg";
constexpr const char *kMark = "/share/Photos/mark.png";

// N is deduced from the array itself, so the bound follows the field's real size and a pointer
// does not compile here. Text that does not fit keeps its first N - 1 characters, followed by a
// NUL.
template <size_t N>
void set_field(char (&field)[N], const std::string &text) {
    std::snprintf(field, N, "%s", text.c_str());
}

ImR_Rotation_Request rotation(int mode, int angle, const std::string &src = kSrc, const std::string &dst = kDst) {
    ImR_Rotation_Request req;
    std::memset(&req, 0, sizeof req);
    set_field(req.src_path, src);
    set_field(req.dst_path, dst);
    req.mode = mode;
    req.angle = angle;
    return req;
}

// Percentages of 0 mean "not given": the library then sizes the mark at 30 percent of the photo.
// Gravity 0 comes out as SouthEast.
ImR_WaterMark_Request watermark(int width_percent = 0, int height_percent = 0, int gravity = 0) {
    ImR_WaterMark_Request req;
    std::memset(&req, 0, sizeof req);
    set_field(req.src_path, kSrc);
    set_field(req.dst_path, kDst);
    set_field(req.mark_path, kMark);
    req.dissolve = 35;
    req.gravity = gravity;
    req.quality = 90;
    req.width_percent = width_percent;
    req.height_percent = height_percent;
    return req;
}

// composite's arguments for a request of kSrc, kDst and kMark.
Args composite_args(const std::string &dissolve, const std::string &gravity, const std::string &quality,
                    const std::string &geometry) {
    // Each parenthesis is an argument of its own, and the group limits -resize to the mark.
    // composite takes the overlay first, then the picture under it, then the output, so swapping
    // kMark and kSrc would lay the photo over the mark.
    return {"-dissolve", dissolve,  "-gravity", gravity, "-quality", quality, "(",
            kMark,       "-resize", geometry,   ")",     kSrc,       kDst};
}

// Positions in composite_args, counted from 0: the geometry follows "-resize" at 8, the gravity
// name follows "-gravity" at 2. An option added earlier in the list shifts them.
constexpr size_t kGeometryArg = 9;
constexpr size_t kGravityArg = 3;

// ---- get_img_size -------------------------------------------------------

class ImageSize : public sandbox::Test {
  protected:
    ImageSize() { sandbox::make_dirs(kDir); }

    // Runs the probe on kSrc into buffers that start as "keep".
    int probe(std::string *width, std::string *height, int width_size = 16, int height_size = 16) {
        // The sizes handed on may be smaller than these arrays but not larger, or the probe could
        // write past them. "keep" still standing afterwards shows that a buffer was not written at
        // all.
        char w[16] = "keep", h[16] = "keep";
        int result = get_img_size(kSrc, w, width_size, h, height_size);
        *width = w;
        *height = h;
        return result;
    }

    FakeTool identify_{"/usr/local/sbin/identify"};
};

// A result of 0 says only that a line was read, not that it held a size: "\n" gives 0 and leaves
// both buffers alone. Callers have to preset the buffers if they want to notice a missing part.
TEST_F(ImageSize, OutputForms) {
    struct Case {
        const char *out;
        int result;
        const char *width, *height;
    } cases[] = {
        {"640x480\n", 0, "640", "480"},
        {"640x480", 0, "640", "480"},  // no line end: the height keeps its last digit
        {"\n", 0, "keep", "keep"},     // a line, but no size in it
        {"", -1, "keep", "keep"},      // nothing printed
        {"640\n", 0, "640", "keep"},
        {"x640xx480x\n", 0, "640", "480"},  // empty parts do not count
        {"640x480x12\n", 0, "640", "480"},
        {"640x480\n800x600\n", 0, "640", "480"},              // the first line only
        {"1234567890x123456789\n", 0, "1234567890", "1234"},  // 15 characters read
        {"640y480\n", 0, "640y480", "keep"},
    };
    int call = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out);
        // The second argument ties the output to one run of the tool, counted from 1. Each case
        // probes once, so call stays in step with the runs.
        identify_.prints(c.out, ++call);
        std::string width, height;
        EXPECT_EQ(probe(&width, &height), c.result);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

// The sizes include the ending NUL: a width size of 3 turns 640 into "64", a size of 1 leaves room
// for the NUL only, and 0 or less writes nothing. Cutting a part is no failure, so the result
// stays 0.
TEST_F(ImageSize, PartsAreCutToTheBuffers) {
    identify_.prints("640x480\n");
    struct Case {
        int width_size, height_size;
        const char *width, *height;
    } cases[] = {{3, 2, "64", "4"}, {1, 4, "", "480"}, {4, 1, "640", ""}, {0, -1, "keep", "keep"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.width_size) + " " + std::to_string(c.height_size));
        std::string width, height;
        EXPECT_EQ(probe(&width, &height, c.width_size, c.height_size), 0);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}

TEST_F(ImageSize, FileNameIsOneArgument) {
    identify_.prints("1x2\n");
    const std::string names[] = {"/share/Photos/my photo.jpg", "/share/Photos/it's \"here\".jpg",
                                 "/share/Photos/$(touch /share/ran) `touch /share/ran`;|&>x.jpg"};
    for (const std::string &name : names) {
        char w[8] = "", h[8] = "";
        EXPECT_EQ(get_img_size(name.c_str(), w, sizeof w, h, sizeof h), 0) << name;
        EXPECT_EQ(identify_.calls().back().args, (Args{"-format", "%wx%h", name}));
    }
    // A shell would have run the touch commands in the last name and left this file behind.
    EXPECT_FALSE(sandbox::exists("/share/ran"));
    EXPECT_FALSE(sandbox::exists("/share/Photos/x.jpg"));
}

// A leading dash would make the tool read the name as an option, so a relative name gets "./" in
// front. Absolute names, as in the other tests, pass unchanged.
TEST_F(ImageSize, RelativeNameReachesTheToolAsAPath) {
    identify_.prints("1x2\n");
    ASSERT_EQ(chdir(kDir), 0);
    char w[8] = "", h[8] = "";
    EXPECT_EQ(get_img_size("-verbose.jpg", w, sizeof w, h, sizeof h), 0);
    EXPECT_EQ(identify_.calls().at(0).args, (Args{"-format", "%wx%h", "./-verbose.jpg"}));
}

TEST_F(ImageSize, NullArgumentsRunNothing) {
    char w[8] = "", h[8] = "";
    EXPECT_EQ(get_img_size(nullptr, w, sizeof w, h, sizeof h), -1);
    EXPECT_EQ(get_img_size(kSrc, nullptr, 8, h, sizeof h), -1);
    EXPECT_EQ(get_img_size(kSrc, w, sizeof w, nullptr, 8), -1);
    // An empty call list shows that the refusal comes before the tool is started.
    EXPECT_TRUE(identify_.calls().empty());
}

// ---- ImR_Rotation_Utility -----------------------------------------------

class Rotation : public sandbox::Test {
  protected:
    Rotation() { sandbox::make_dirs(kDir); }
    FakeTool convert_{"/usr/local/sbin/convert"};
};

// Both ends of -360 to 360 are allowed. INT_MIN is tried because it has no positive counterpart in
// an int, so a range check through abs() would overflow on it.
TEST_F(Rotation, AngleWithinAFullTurnRuns) {
    struct Case {
        int angle;
        bool runs;
    } cases[] = {{360, true}, {-360, true}, {0, true}, {-90, true}, {361, false}, {-361, false}, {INT_MIN, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.angle);
        // The fake keeps its records over the whole loop, so each case is judged by the growth:
        // one more call when it runs, none when it is refused.
        size_t before = convert_.calls().size();
        ImR_Rotation_Request req = rotation(0, c.angle);
        EXPECT_EQ(ImR_Rotation_Utility(&req), c.runs ? 0 : -1);
        std::vector<Call> calls = convert_.calls();
        ASSERT_EQ(calls.size(), before + (c.runs ? 1 : 0));
        if (c.runs) {
            EXPECT_EQ(calls.back().args, (Args{kSrc, "-rotate", std::to_string(c.angle), kDst}));
        }
    }
}

TEST_F(Rotation, EachModeItsOption) {
    // the angle counts for mode 0 only
    struct Case {
        int mode;
        const char *option;  // null: refused
    } cases[] = {{1, "-flip"}, {2, "-flop"}, {3, "-transpose"}, {4, "-transverse"}, {5, nullptr}, {-1, nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        size_t before = convert_.calls().size();
        // 999 would be refused in mode 0, so success here shows that the range check is not
        // applied to the other modes.
        ImR_Rotation_Request req = rotation(c.mode, 999);
        EXPECT_EQ(ImR_Rotation_Utility(&req), c.option ? 0 : -1);
        std::vector<Call> calls = convert_.calls();
        ASSERT_EQ(calls.size(), before + (c.option ? 1 : 0));
        if (c.option) {
            EXPECT_EQ(calls.back().args, (Args{kSrc, c.option, kDst}));
        }
    }
}

TEST_F(Rotation, FailedRuns) {
    ImR_Rotation_Request req = rotation(1, 0);
    EXPECT_EQ(ImR_Rotation_Utility(nullptr), -1);
    // Only the first run is told to fail. The null request above must not have started convert, or
    // the next run would be the second one and succeed.
    convert_.exits(1, 1);
    EXPECT_EQ(ImR_Rotation_Utility(&req), -1) << "convert failed";
    EXPECT_EQ(ImR_Rotation_Utility(&req), 0);
    unlink("/usr/local/sbin/convert");
    EXPECT_EQ(ImR_Rotation_Utility(&req), -1) << "no convert to run";
}

TEST_F(Rotation, PathsReachTheToolWhole) {
    ASSERT_EQ(chdir(kDir), 0);
    ImR_Rotation_Request relative = rotation(2, 0, "-flip", "a b'\"$(x).jpg");
    EXPECT_EQ(ImR_Rotation_Utility(&relative), 0);
    EXPECT_EQ(convert_.calls().at(0).args, (Args{"./-flip", "-flop", "./a b'\"$(x).jpg"}));

    // a field without a NUL ends where the field ends
    ImR_Rotation_Request full = rotation(2, 0);
    // Fills the array to its last byte, so there is no NUL for a string function to stop at. The
    // library has to bound its read by the field size: the argument is "./" and exactly that many
    // letters, with nothing from the neighbouring fields.
    std::memset(full.src_path, 'a', sizeof full.src_path);
    EXPECT_EQ(ImR_Rotation_Utility(&full), 0);
    EXPECT_EQ(convert_.calls().at(1).args.at(0), "./" + std::string(sizeof full.src_path, 'a'));
    EXPECT_EQ(convert_.calls().at(1).args.at(2), kDst);
}

// ---- ImR_WaterMark_Utility ----------------------------------------------

class WaterMark : public sandbox::Test {
  protected:
    WaterMark() { sandbox::make_dirs(kDir); }
    FakeTool identify_{"/usr/local/sbin/identify"};
    FakeTool composite_{"/usr/local/sbin/composite"};
};

TEST_F(WaterMark, CommandForTheRequest) {
    identify_.prints("640x480");
    ImR_WaterMark_Request req = watermark(50, 0, 5);
    EXPECT_EQ(ImR_WaterMark_Utility(&req), 0);
    EXPECT_EQ(identify_.calls().at(0).args, (Args{"-format", "%wx%h", kSrc}));
    std::vector<Call> calls = composite_.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, composite_args("35%", "Center", "90", "320x240"));
}

// Two zeros give 30 percent of each side (1000x800 to 300x240), a single percentage counts for
// both sides (25 makes 160x120 of 640x480), and two count each for its own side (25 and 10 make
// 160x48). Negative percentages are not refused, and the products lose their fraction.
TEST_F(WaterMark, MarkBoxGeometry) {
    struct Case {
        const char *photo;  // what identify prints
        int width_percent, height_percent;
        const char *geometry;
    } cases[] = {
        {"1000x800", 0, 0, "300x240"},
        {"10x10", 0, 0, "3x3"},
        {"7999993x10\n", 0, 0, "2399997x3"},  // fraction dropped, where float arithmetic rounds up
        {"640x480\n", 50, 0, "320x240"},
        {"640x480", 0, 25, "160x120"},  // one percentage alone scales both sides
        {"640x480", 25, 10, "160x48"},
        {"100x100", 53, 53, "52x52"},  // 53 / 100 lies just below 0.53
        {"640x480", -50, 0, "-320x-240"},
        {"?x480", 0, 0, "0x144"},             // a width without digits reads as 0
        {"\n", 0, 0, "0x0"},                  // no size at all: the command runs all the same
        {"12345678x100", 0, 0, "370370x30"},  // the width text holds 7 characters
    };
    // One identify run and one composite run belong to each case, so the same counter picks
    // identify's output and gives the number of composite calls expected.
    int call = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.photo) + " " + std::to_string(c.width_percent) + " " +
                     std::to_string(c.height_percent));
        identify_.prints(c.photo, ++call);
        ImR_WaterMark_Request req = watermark(c.width_percent, c.height_percent);
        EXPECT_EQ(ImR_WaterMark_Utility(&req), 0);
        std::vector<Call> calls = composite_.calls();
        ASSERT_EQ(calls.size(), static_cast<size_t>(call));
        EXPECT_EQ(calls.back().args.at(kGeometryArg), c.geometry);
    }
}

// Numbers without a name of their own, here 9 and -3, fall back to SouthEast instead of failing
// the request.
TEST_F(WaterMark, GravityNames) {
    identify_.prints("640x480\n");
    struct Case {
        int gravity;
        const char *name;
    } cases[] = {{0, "SouthEast"}, {1, "NorthWest"}, {5, "Center"}, {8, "South"}, {9, "SouthEast"}, {-3, "SouthEast"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gravity);
        ImR_WaterMark_Request req = watermark(0, 0, c.gravity);
        EXPECT_EQ(ImR_WaterMark_Utility(&req), 0);
        EXPECT_EQ(composite_.calls().back().args.at(kGravityArg), c.name);
        EXPECT_STREQ(ImR_Gravity_Name(c.gravity), c.name) << "the name composite gets";
    }
}

TEST_F(WaterMark, TextsAreCutToTheirRoom) {
    // dissolve and quality keep 7 characters, the geometry 17
    identify_.prints("9999999x9999999");
    // 9999999 * 20000000 = 199999980000000 has 15 digits and is too large for a 32-bit int. With
    // the "x" that leaves room for one digit of the height, hence "199999980000000x1".
    ImR_WaterMark_Request req = watermark(2000000000, 2000000000);
    // "-2147483648%" is cut to "-214748", so the percent sign goes with the lost digits.
    req.dissolve = INT_MIN;
    req.quality = 123456789;
    EXPECT_EQ(ImR_WaterMark_Utility(&req), 0);
    EXPECT_EQ(composite_.calls().at(0).args, composite_args("-214748", "SouthEast", "1234567", "199999980000000x1"));
    req.dissolve = 100;
    req.quality = -1;
    EXPECT_EQ(ImR_WaterMark_Utility(&req), 0);
    EXPECT_EQ(composite_.calls().at(1).args.at(1), "100%");
    EXPECT_EQ(composite_.calls().at(1).args.at(5), "-1");
}

TEST_F(WaterMark, FailedProbeOrRun) {
    ImR_WaterMark_Request req = watermark();
    EXPECT_EQ(ImR_WaterMark_Utility(nullptr), -1);
    // Without any output from identify there is no size to work with, so composite must not be
    // started. A bare line end is different: MarkBoxGeometry shows that the command runs then.
    identify_.prints("", 1);
    EXPECT_EQ(ImR_WaterMark_Utility(&req), -1) << "the probe read nothing";
    EXPECT_TRUE(composite_.calls().empty());
    identify_.prints("640x480\n");
    composite_.exits(1);
    EXPECT_EQ(ImR_WaterMark_Utility(&req), -1) << "composite failed";
    unlink("/usr/local/sbin/composite");
    EXPECT_EQ(ImR_WaterMark_Utility(&req), -1) << "no composite to run";
    // The three are the empty probe, the failed composite and the missing composite; the null
    // request never reached identify.
    EXPECT_EQ(identify_.calls().size(), 3u);
}

TEST_F(WaterMark, PathsReachTheToolsWhole) {
    identify_.prints("640x480\n");
    ASSERT_EQ(chdir(kDir), 0);
    ImR_WaterMark_Request req = watermark();
    set_field(req.src_path, "-photo $(x).jpg");
    // A bare "(" would open a group in composite's argument list; the "./" makes it a file name.
    set_field(req.mark_path, "(");
    set_field(req.dst_path, "out 'q'.jpg");
    EXPECT_EQ(ImR_WaterMark_Utility(&req), 0);
    EXPECT_EQ(identify_.calls().at(0).args, (Args{"-format", "%wx%h", "./-photo $(x).jpg"}));
    Args args = composite_.calls().at(0).args;
    ASSERT_EQ(args.size(), 13u);
    EXPECT_EQ(args[7], "./(");
    EXPECT_EQ(args[11], "./-photo $(x).jpg");
    EXPECT_EQ(args[12], "./out 'q'.jpg");
}

// ---- with the real tools -----------------------------------------------

// Average colours of a 4x4 grid over the picture, by "x,y".
std::map<std::string, std::vector<int>> grid(const std::string &path) {
    // The picture goes in through standard input, so its name is never parsed by convert. [0]
    // takes the first frame only, and the "!" drops the aspect ratio to give 16 cells for any
    // picture shape.
    images::Result r = images::run({"/usr/bin/convert", "-[0]", "-scale", "4x4!", "-depth", "8", "txt:-"}, path);
    std::map<std::string, std::vector<int>> cells;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
        int x, y, red, green, blue;
        // The heading line of the txt output has no coordinates and fails the match, as does a
        // line without three colour values.
        if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &x, &y, &red, &green, &blue) == 5)
            cells[std::to_string(x) + "," + std::to_string(y)] = {red, green, blue};
    }
    return cells;
}

// The grid cells whose colour differs clearly between the two pictures.
std::set<std::string> changed_cells(const std::string &a, const std::string &b) {
    // Only cells of the first picture are walked: if that one cannot be read the set is empty,
    // while an unreadable second picture makes every cell count as changed.
    std::map<std::string, std::vector<int>> before = grid(a), after = grid(b);
    std::set<std::string> changed;
    for (const auto &[cell, colour] : before) {
        // A cell missing from the second picture is created here as an empty vector. The size test
        // in the loop comes first and keeps other[i] from being read then.
        const std::vector<int> &other = after[cell];
        for (size_t i = 0; i < colour.size(); ++i)
            if (other.size() != colour.size() || std::abs(colour[i] - other[i]) > 24) changed.insert(cell);
    }
    return changed;
}

class EditEndToEnd : public sandbox::Test {
  protected:
    EditEndToEnd() {
        sandbox::install_real_tools();
        sandbox::make_dirs(kDir);
        // Needs the folder made above. The red block sits in the top-left corner, so a turn can be
        // read from where it ends up.
        images::make_marked(kSrc, 640, 480);
    }
};

TEST_F(EditEndToEnd, SizeProbeOfARealPhoto) {
    const std::string name = "/share/Photos/it's a \"photo\".jpg";
    images::make_marked(name, 640, 480);
    char w[8] = "", h[8] = "";
    EXPECT_EQ(get_img_size(name.c_str(), w, sizeof w, h, sizeof h), 0);
    EXPECT_STREQ(w, "640");
    EXPECT_STREQ(h, "480");
}

TEST_F(EditEndToEnd, RotationsMoveTheMark) {
    // Corner and size together tell the seven turns apart: 90 degrees and mode 2 both put the
    // block at top-right, but only 90 degrees gives 480x640. Mode 3 swaps the sides and leaves the
    // corner where it was.
    struct Case {
        int mode, angle;
        images::Size size;
        const char *corner;  // where the top-left red block went
    } cases[] = {
        {0, 90, {480, 640}, "top-right"},   {0, -90, {480, 640}, "bottom-left"}, {0, 180, {640, 480}, "bottom-right"},
        {1, 0, {640, 480}, "bottom-left"},  {2, 0, {640, 480}, "top-right"},     {3, 0, {480, 640}, "top-left"},
        {4, 0, {480, 640}, "bottom-right"},
    };
    for (const Case &c : cases) {
        std::string dst =
            std::string(kDir) + "/turned " + std::to_string(c.mode) + "_" + std::to_string(c.angle) + ".jpg";
        SCOPED_TRACE(dst);
        ImR_Rotation_Request req = rotation(c.mode, c.angle, kSrc, dst);
        EXPECT_EQ(ImR_Rotation_Utility(&req), 0);
        EXPECT_EQ(images::size_of(dst), c.size);
        EXPECT_EQ(images::red_corner(dst), c.corner);
    }
    EXPECT_EQ(images::size_of(kSrc), (images::Size{640, 480})) << "the original stays";
}

TEST_F(EditEndToEnd, FailedRotationReportsIt) {
    // The library does not look for the source itself, as the runs with the fake show, so this -1
    // comes from convert's own failure.
    ImR_Rotation_Request req = rotation(1, 0, "/share/Photos/missing.jpg");
    EXPECT_EQ(ImR_Rotation_Utility(&req), -1);
}

TEST_F(EditEndToEnd, WatermarkKeepsTheSizeAndMarksTheCorner) {
    images::Result drawn = images::run({"/usr/bin/convert", "-size", "64x64", "xc:blue", std::string("PNG:") + kMark});
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    // The mark's box is 192x144, in which the square mark becomes 144x144. A grid cell covers
    // 160x120, so the mark fills most of its corner cell and reaches into the next row; for that
    // reason only the four corner cells are compared.
    struct Case {
        int gravity;
        const char *cell;  // the grid cell in the mark's corner
    } cases[] = {{0, "3,3"}, {3, "3,0"}, {7, "0,3"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.gravity);
        ImR_WaterMark_Request req = watermark(0, 0, c.gravity);
        req.dissolve = 60;
        EXPECT_EQ(ImR_WaterMark_Utility(&req), 0);
        EXPECT_EQ(images::size_of(kDst), (images::Size{640, 480}));
        std::set<std::string> changed = changed_cells(kSrc, kDst);
        std::set<std::string> expected = {c.cell};
        for (const char *corner : {"0,0", "3,0", "0,3", "3,3"})
            EXPECT_EQ(changed.count(corner), expected.count(corner)) << corner;
        EXPECT_EQ(images::red_corner(kDst), "top-left");
    }
}

}  // namespace
