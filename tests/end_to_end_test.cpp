// The library with the real tools at the tool paths, on images the tests
// make: the engines, turning upright, and a whole folder pass.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>

#include "include/ImR.h"
#include "tests/support/images.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using images::Size;
using sandbox::kPic100;
using sandbox::kPic800;
using sandbox::read_file;
using sandbox::write_file;

// A JPEG cut this short ends before its frame header: no tool finds a size.
// (Cut inside the scan data it still decodes, to a partly grey picture.)
constexpr uintmax_t kCutInHeader = 100;

// The engines run the real tools here, so results are read back from the files they wrote. Tests
// that run a folder pass call configure_default_share on top, before the scan.
class EndToEnd : public sandbox::Test {
  protected:
    EndToEnd() {
        sandbox::install_real_tools();
        sandbox::make_dirs(kDir);
    }
    static std::string at(const std::string &name) { return std::string(kDir) + "/" + name; }
    static constexpr const char *kDir = "/share/Photos/Album";
};

// The longer side becomes the given size and the other is rounded to the nearest pixel: 4000 * 800
// / 6000 = 533.3 gives 533, and 4000 * 100 / 6000 = 66.7 gives 67.
TEST_F(EndToEnd, LargeJpegScaledAtBothSizes) {
    images::make_marked(at("big.jpg"), 6000, 4000);
    EXPECT_EQ(resize_jpeg_image_ex(at("big.jpg").c_str(), at("800.jpg").c_str(), 800, 1, nullptr), 0);
    EXPECT_EQ(resize_jpeg_image_ex(at("big.jpg").c_str(), at("100.jpg").c_str(), 100, 1, nullptr), 0);
    EXPECT_EQ(images::size_of(at("800.jpg")), (Size{800, 533}));
    EXPECT_EQ(images::size_of(at("100.jpg")), (Size{100, 67}));
    EXPECT_EQ(images::red_corner(at("100.jpg")), "top-left");
    EXPECT_TRUE(sandbox::events().empty());
}

TEST_F(EndToEnd, ExifOrientationSixGivesAnUprightThumbnail) {
    images::make_marked(at("turned.jpg"), 640, 480);
    // Orientation 6 asks for a quarter turn clockwise: 640x480 stands upright as 480x640, which
    // fits 100 as 75x100, and the red block moves from top-left to top-right.
    images::set_orientation(at("turned.jpg"), 6);
    ASSERT_EQ(images::red_corner(at("turned.jpg")), "top-left") << "stored sideways";
    EXPECT_EQ(resize_jpeg_image_ex(at("turned.jpg").c_str(), at("100.jpg").c_str(), 100, 1, nullptr), 0);
    EXPECT_EQ(images::size_of(at("100.jpg")), (Size{75, 100}));
    EXPECT_EQ(images::red_corner(at("100.jpg")), "top-right");
}

TEST_F(EndToEnd, JpegRotateReadsTheProbesExif) {
    images::make_marked(at("photo.jpg"), 320, 240);
    images::set_orientation(at("photo.jpg"), 8);
    images::make_marked(at("thumb.jpg"), 320, 240);
    // The turn is read from the third file, not from the one that is turned: thumb.jpg was given
    // no orientation of its own, and photo.jpg only lends its 8.
    EXPECT_EQ(jpeg_rotate(at("thumb.jpg").c_str(), 0, at("photo.jpg").c_str()), 0);
    EXPECT_EQ(images::size_of(at("thumb.jpg")), (Size{240, 320}));
    EXPECT_EQ(images::red_corner(at("thumb.jpg")), "bottom-left");  // turned 270 degrees
    EXPECT_EQ(std::distance(fs::directory_iterator(kDir), fs::directory_iterator()), 2) << "no turn copy left";
}

// Every road to a JPEG thumbnail ends in a JPEG file, whatever the temp
// name it is written to and whatever djpeg handed convert (PNM).
TEST_F(EndToEnd, JpegThumbnailsAreJpegOnEveryRoad) {
    using Engine = int (*)(const char *, const char *, int, int, const char *);
    // resize_jpeg_image_ex fits the longer side to the size and resize_jpeg_image_base_min the
    // shorter one, so 4000x3000 at 100 becomes 133x100 with the latter. A photo below the size is
    // not enlarged: 320x240 stays as it is at 800.
    struct Case {
        const char *what;
        Size photo;
        int orientation;
        Engine engine;
        int size;
        Size thumb;
    } cases[] = {
        {"small photo copied", {320, 240}, 0, resize_jpeg_image_ex, 800, {320, 240}},
        {"no pre-scale", {1600, 1200}, 0, resize_jpeg_image_ex, 800, {800, 600}},
        {"pre-scale 1/2", {2000, 1500}, 0, resize_jpeg_image_ex, 800, {800, 600}},
        {"pre-scale 1/4", {6000, 4000}, 0, resize_jpeg_image_ex, 800, {800, 533}},
        {"pre-scale 1/8", {6000, 4000}, 0, resize_jpeg_image_ex, 100, {100, 67}},
        {"shorter side, no pre-scale", {200, 300}, 0, resize_jpeg_image_base_min, 100, {100, 150}},
        {"shorter side, pre-scale 1/8", {4000, 3000}, 0, resize_jpeg_image_base_min, 100, {133, 100}},
        {"EXIF-rotated", {640, 480}, 6, resize_jpeg_image_ex, 100, {75, 100}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        images::make_marked(at("photo.jpg"), c.photo.width, c.photo.height);
        if (c.orientation) images::set_orientation(at("photo.jpg"), c.orientation);
        const std::string out = at("new-Ab12Cd");  // a temp name tells convert no format
        ASSERT_EQ(c.engine(at("photo.jpg").c_str(), out.c_str(), c.size, 1, nullptr), 0);
        EXPECT_EQ(images::format_of(out), "JPEG");
        EXPECT_EQ(images::size_of(out), c.thumb);
        EXPECT_EQ(images::red_corner(out), c.orientation == 6 ? "top-right" : "top-left");
        // An 800x600 PNM would take 800 * 600 * 3 = 1440000 bytes, far over the limit. At 100x67
        // it would take about 20100 and slip under, so the format check above is needed as well.
        EXPECT_LT(fs::file_size(out), 200u * 1000) << "a JPEG, not a PNM, at 800 pixels";
    }
    EXPECT_TRUE(sandbox::events().empty());
}

TEST_F(EndToEnd, RawPreviewAndOtherImagesGiveJpegsUnderAnyName) {
    images::make_marked(at("preview.jpg"), 640, 480);
    images::make_dng(at("photo.dng"), at("preview.jpg"));
    images::make_marked(at("photo.png"), 640, 480, "PNG");
    // The extension of the target decides: .png gives PNG, .jpg gives JPEG, and a name with no
    // extension or with .tmp falls back to JPEG.
    struct Case {
        const char *src, *dst, *format;
    } cases[] = {
        {"photo.dng", "new-Ab12Cd", "JPEG"}, {"photo.png", "new-Ab12Cd", "JPEG"},
        {"photo.png", "thumb.tmp", "JPEG"},  {"photo.png", "thumb.png", "PNG"},  // the name asks for PNG
        {"photo.png", "thumb.jpg", "JPEG"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.src) + " to " + c.dst);
        ASSERT_EQ(resize_other_image_v2(at(c.src).c_str(), at(c.dst).c_str(), 100, 1, 0), 0);
        EXPECT_EQ(images::format_of(at(c.dst)), c.format);
        EXPECT_EQ(images::size_of(at(c.dst)), (Size{100, 75}));
        EXPECT_EQ(images::red_corner(at(c.dst)), "top-left");
    }
    EXPECT_TRUE(sandbox::events().empty());
}

// Several builders at once: each photo (each of its own size) gets its own
// thumbnails, never another's, and the count of waiting photos drops by
// exactly one for each photo built.
TEST_F(EndToEnd, SeveralBuildersGiveEachPhotoItsOwnThumbnails) {
    sandbox::configure_default_share();
    const int photos = 40;
    auto name = [](int i) { return "IMG_" + std::to_string(100 + i) + ".jpg"; };
    // Widths run from 200 to 512 in steps of 8 with one height, so no two photos share a size and
    // a thumbnail's size tells which photo it came from.
    for (int i = 0; i < photos; ++i) images::make_marked(at(name(i)), 200 + 8 * i, 150);
    // Googletest allows one capture of a stream at a time, so each has to be closed before the
    // next begins. Failure texts printed in between are swallowed with the rest.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(ImR_Scan_New_Photo(kDir), photos);
    ImR_Page_Content page = {};
    ASSERT_EQ(ImR_Get_Page_Content(kDir, 1, 0, "admin", &page), 0);
    volatile int stop = 0;
    int on_page = ImR_Generate_Thumb_Jobs(&page, &stop, 0, 8, IMR_PASS_PAGE);
    // Has to be read between the two passes: the page pass builds 18 of the 40 and leaves "22",
    // and the file is gone once the folder pass has built the other 22.
    std::string count_after_page = read_file(at(".count_down_number.pt"));
    int rest = ImR_Generate_Thumb_Jobs(&page, &stop, 0, 8, IMR_PASS_FOLDER);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(on_page, 18);
    EXPECT_EQ(count_after_page, std::to_string(photos - 18)) << "no decrement lost";
    EXPECT_EQ(rest, photos - 18) << "the page's photos are current by then";
    EXPECT_FALSE(sandbox::exists(at(".count_down_number.pt")));
    EXPECT_FALSE(sandbox::exists(at(".@__mylock_file")));
    for (int i = 0; i < photos; ++i) {
        SCOPED_TRACE(name(i));
        int width = 200 + 8 * i;
        Size small = images::size_of(at(".@__thumb/s100" + name(i)));
        EXPECT_EQ(small.width, 100);
        // The photos are 150 high, so at width 100 the height is 100 * 150 / width: 75 for the
        // first photo, 49.3 for the one 304 wide. The tolerance of 1 allows rounding either way.
        EXPECT_NEAR(small.height, 15000.0 / width, 1.0);
        EXPECT_EQ(images::size_of(at(".@__thumb/s800" + name(i))), (Size{width, 150})) << "the photo's own copy";
        EXPECT_EQ(images::format_of(at(".@__thumb/s100" + name(i))), "JPEG");
    }
    EXPECT_TRUE(sandbox::events().empty());
    EXPECT_TRUE(fs::is_empty("/share/VOL1/.@__thumb_tmp"));
}

TEST_F(EndToEnd, GifScaledByEitherSide) {
    images::make_animated_gif(at("anim.gif"), 1024, 768, 2);
    EXPECT_EQ(resize_gif_image_ex(at("anim.gif").c_str(), at("longer.gif").c_str(), 100, 1, kDir, nullptr), 0);
    EXPECT_EQ(resize_gif_image_base_min(at("anim.gif").c_str(), at("shorter.gif").c_str(), 100, 1, kDir, nullptr), 0);
    EXPECT_EQ(images::size_of(at("longer.gif")), (Size{100, 75}));
    EXPECT_EQ(images::size_of(at("shorter.gif")), (Size{133, 100}));
    // Both frames have to survive the scaling, or the thumbnail would no longer be animated.
    EXPECT_EQ(images::frame_count(at("longer.gif")), 2);
}

TEST_F(EndToEnd, TruncatedJpegGivesThePlaceholderAndOneEvent) {
    images::make_marked(at("cut.jpg"), 640, 480);
    fs::resize_file(at("cut.jpg"), kCutInHeader);
    EXPECT_EQ(resize_jpeg_image_ex(at("cut.jpg").c_str(), at("100.jpg").c_str(), 100, 1, nullptr), -1);
    // The engine reports -1 and still leaves a picture at the target. EXPECT_TRUE with == keeps a
    // mismatch from printing two whole files of binary data.
    EXPECT_TRUE(read_file(at("100.jpg")) == read_file(kPic100));
    EXPECT_EQ(sandbox::events().size(), 1u);
}

// A folder as users fill it: ordinary, turned, animated, BMP and broken
// photos, and names that mean something to a shell.
struct Photo {
    std::string name;
    Size size;
    const char *format;  // null: a broken JPEG
    int orientation;
    // Expected sizes after turning upright, so with orientation 6 the sides are swapped against
    // size.
    Size s100, s800;
};

std::vector<Photo> album() {
    std::vector<Photo> photos = {
        {"wide.jpg", {1600, 1200}, "JPG", 0, {100, 75}, {800, 600}},
        {"turned.JPG", {640, 480}, "JPG", 6, {75, 100}, {480, 640}},
        {"anim.gif", {200, 150}, "GIF", 0, {100, 75}, {200, 150}},
        {"scan.bmp", {400, 300}, "BMP3", 0, {100, 75}, {400, 300}},  // cjpeg reads the classic header
        {"broken.jpg", {640, 480}, nullptr, 0, {}, {}},
    };
    // The space after \xfe also ends the escape: a hex digit in its place would be read as part of
    // it. The two bytes before it are not valid UTF-8.
    for (const char *name : {"two  words.jpg", "it's.jpg", "say \"hi\".jpg", "$HOME.jpg", "`id`.jpg", "a;b.jpg",
                             "a|b.jpg", "-dash.jpg", "new\nline.jpg", "\xff\xfe latin1.jpg"})
        photos.push_back({name, {320, 240}, "JPG", 0, {100, 75}, {320, 240}});
    return photos;
}

void make_photo(const std::string &path, const Photo &p) {
    images::make_marked(path, p.size.width, p.size.height, p.format ? p.format : "JPG");
    if (p.orientation) images::set_orientation(path, p.orientation);
    // Cutting comes last, as the file has to be whole while the orientation is set.
    if (!p.format) fs::resize_file(path, kCutInHeader);
}

// Describes each entry by inode, modification time and content. The inode can give away a file
// that was replaced by an identical one within the same second, and lstat looks at a link itself,
// not at its target.
std::map<std::string, std::string> folder_state(const std::string &dir) {
    std::map<std::string, std::string> state;
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        struct stat st = {};
        lstat(entry.path().c_str(), &st);
        state[entry.path()] = std::to_string(st.st_ino) + "/" + std::to_string(st.st_mtime) + "/" +
                              (entry.is_regular_file() ? read_file(entry.path()) : "");
    }
    return state;
}

TEST_F(EndToEnd, FolderPassBuildsEveryPhotoOnce) {
    sandbox::configure_default_share();
    std::vector<Photo> photos = album();
    std::map<std::string, std::string> originals;
    for (const Photo &p : photos) {
        make_photo(at(p.name), p);
        originals[p.name] = read_file(at(p.name));
    }
    write_file(at("notes.txt"), "not a photo");

    testing::internal::CaptureStdout();
    EXPECT_EQ(ImR_Scan_New_Photo(kDir), static_cast<int>(photos.size()));
    // The broken photo counts as built too, since it receives placeholders; notes.txt counts in
    // neither result.
    EXPECT_EQ(ImR_Generate_Thumb(kDir, 0), static_cast<int>(photos.size()));
    testing::internal::GetCapturedStdout();

    for (const Photo &p : photos) {
        SCOPED_TRACE(p.name);
        // A BMP's thumbnails get a suffix of their own: scan.bmp becomes s100scan.bmp.JPG. The
        // broken photo's null format is replaced by "", because a std::string must not be built
        // from null.
        std::string thumb = p.name + (std::string(p.format ? p.format : "") == "BMP3" ? ".JPG" : "");
        std::string s100 = at(".@__thumb/s100" + thumb), s800 = at(".@__thumb/s800" + thumb);
        EXPECT_TRUE(read_file(at(p.name)) == originals[p.name]) << "the photo is untouched";
        if (!p.format) {
            EXPECT_TRUE(read_file(s100) == read_file(kPic100));
            EXPECT_TRUE(read_file(s800) == read_file(kPic800));
            EXPECT_FALSE(sandbox::exists(at(".@__thumb/" + p.name + ".exif")));
            continue;
        }
        const char *shown = std::string(p.format) == "GIF" ? "GIF" : "JPEG";
        EXPECT_EQ(images::format_of(s100), shown) << "what a browser finds under the thumbnail's name";
        EXPECT_EQ(images::format_of(s800), shown);
        EXPECT_EQ(images::size_of(s100), p.s100);
        EXPECT_EQ(images::size_of(s800), p.s800);
        EXPECT_EQ(images::red_corner(s100), p.orientation == 6 ? "top-right" : "top-left");
        bool jpeg = std::string(p.format) == "JPG";
        EXPECT_EQ(sandbox::exists(at(".@__thumb/" + p.name + ".exif")), jpeg);
        if (jpeg) {
            std::string exif = read_file(at(".@__thumb/" + p.name + ".exif"));
            // The first line gives the stored size, so turned.JPG has "640 x 480" there although
            // its thumbnails are upright.
            std::string head = std::to_string(p.size.width) + " x " + std::to_string(p.size.height) + "\n";
            EXPECT_EQ(exif.rfind(head, 0), 0u) << exif;
            EXPECT_NE(exif.find("/share/.@__thumb_tmp/" + p.name), std::string::npos) << exif;
            EXPECT_EQ(exif.find("Orientation: 6") != std::string::npos, p.orientation == 6);
        }
    }
    // Both sizes of the broken photo end in placeholders, yet that is reported once.
    EXPECT_EQ(sandbox::events().size(), 1u) << "one event, for the broken photo";
    EXPECT_TRUE(fs::is_empty("/share/VOL1/.@__thumb_tmp"));
    EXPECT_FALSE(sandbox::exists(at(".count_down_number.pt")));

    // Taken before the second pass, as the state to compare with. The broken photo's placeholders
    // count as current, so it is not tried again and the event count stays at 1.
    std::map<std::string, std::string> before = folder_state(kDir);
    testing::internal::CaptureStdout();
    EXPECT_EQ(ImR_Generate_Thumb(kDir, 0), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(folder_state(kDir), before) << "a second pass writes nothing";
    EXPECT_EQ(sandbox::events().size(), 1u);
    ImR_Clean_Useless_Thumb(kDir);
    EXPECT_EQ(folder_state(kDir), before) << "cleanup keeps the thumbnails of present photos";

    // The two photos that go have differently named companions: wide.jpg has an .exif text,
    // scan.bmp has the .JPG suffix and no text.
    for (const char *gone : {"wide.jpg", "scan.bmp"}) fs::remove(at(gone));
    ImR_Clean_Useless_Thumb(kDir);
    std::map<std::string, std::string> after = folder_state(kDir);
    // Takes the seven expected removals out of the old state, and each erase has to find its
    // entry. The comparison at the end then fails both on a leftover and on a file removed by
    // mistake.
    for (const char *entry : {"wide.jpg", "scan.bmp", ".@__thumb/s100wide.jpg", ".@__thumb/s800wide.jpg",
                              ".@__thumb/wide.jpg.exif", ".@__thumb/s100scan.bmp.JPG", ".@__thumb/s800scan.bmp.JPG"})
        EXPECT_EQ(before.erase(at(entry)), 1u) << entry;
    // the directories' times move with the removals; every file stays as it was
    for (auto *state : {&before, &after})
        for (auto &[path, what] : *state)
            if (fs::is_directory(path)) what.clear();
    EXPECT_EQ(after, before) << "exactly the entries of the photos that went";
}

}  // namespace
