// The tool kit as the library meets it: laid out at the tool paths by
// install-root.sh and run there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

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

TEST_F(Toolkit, InstallRootLaysOutToolsAndPlaceholdersTheSameEachTime) {
    const char *kit[] = {"convert", "identify", "composite", "jhead", "gifinter", "gifrsize"};
    for (const char *tool : kit)
        EXPECT_EQ(fs::read_symlink(std::string("/usr/local/sbin/") + tool).filename(), tool);
    for (const char *tool : {"dcraw", "djpeg", "cjpeg"})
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
