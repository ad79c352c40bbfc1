// Removing thumbnails and descriptions whose photo has left the folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "include/ImR.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using sandbox::exists;
using sandbox::write_file;
using Names = std::vector<std::string>;

// Each case gets its own numbered folder with both stores in place, so leftovers of one case
// cannot affect the next.
class CleanThumbs : public sandbox::Test {
  protected:
    // A fresh folder per case, with the photos and one entry in the store
    // directory ("thumb" or "desc").
    std::string folder_with(const Names &photos, const char *store, const std::string &entry) {
        std::string folder = "/share/Photos/case" + std::to_string(++cases_);
        sandbox::make_dirs(folder + "/.@__thumb");
        sandbox::make_dirs(folder + "/.@__desc");
        for (const std::string &photo : photos) write_file(folder + "/" + photo, "photo");
        // Only the named store receives the entry; the other one stays empty.
        write_file(folder + "/.@__" + store + "/" + entry, "entry");
        return folder;
    }

    struct Case {
        Names photos;
        const char *entry;
        // Whether the entry should still be there after one cleaning.
        bool kept;
    };

    // Runs one cleaning per case and looks at more than the entry: the photos must survive it, and
    // so must both store directories, even when they end up empty.
    void check(const char *store, const std::vector<Case> &cases) {
        for (const Case &c : cases) {
            std::string folder = folder_with(c.photos, store, c.entry);
            SCOPED_TRACE(folder + ": " + c.entry);
            ImR_Clean_Useless_Thumb(folder.c_str());
            EXPECT_EQ(exists(folder + "/.@__" + store + "/" + c.entry), c.kept);
            for (const std::string &photo : c.photos) EXPECT_TRUE(exists(folder + "/" + photo));
            EXPECT_TRUE(fs::is_directory(folder + "/.@__thumb")) << "never . or ..";
            EXPECT_TRUE(fs::is_directory(folder + "/.@__desc"));
        }
    }

    // Counted up before use, so the first folder is case1. It starts again at 0 for each test,
    // which has its own fixture.
    int cases_ = 0;
};

TEST_F(CleanThumbs, ThumbnailNameRules) {
    // Each row lists the photos present, the entry in the store and whether it stays. Many names
    // appear with and without their photo, which shows that the photo decides and not the form of
    // the name.
    check("thumb", {
                       {{"IMG_1.JPG"}, "IMG_1.JPG", true},
                       {{}, "IMG_1.JPG", false},
                       // a BMP photo's thumbnail: ".@" + photo + ".JPG"
                       {{"IMG_2.BMP"}, ".@IMG_2.BMP.JPG", true},
                       {{}, ".@IMG_2.BMP.JPG", false},
                       {{"IMG_2.BMP.JPG"}, ".@IMG_2.BMP.JPG", false},
                       {{"x"}, ".@x.JPG", true},
                       {{}, ".@x.JPG", false},
                       {{}, ".@.JPG", true},  // names the folder itself
                       {{}, ".@ab", true},
                       // the ".JPG" test is case-sensitive
                       {{}, ".@y.jpg", true},
                       {{}, ".@y.jpg.JPG", false},
                       {{"y.jpg"}, ".@y.jpg.JPG", true},
                       {{}, ".JPG.@z", false},  // both marks anywhere: the photo is "P"
                       {{"P"}, ".JPG.@z", true},
                       {{}, ".hidden", true},
                       // the store's own names belong to their photo while it is there
                       {{"IMG_1.JPG"}, "s100IMG_1.JPG", true},
                       {{"IMG_1.JPG"}, "s800IMG_1.JPG", true},
                       {{"IMG_1.JPG"}, "IMG_1.JPG.exif", true},
                       {{"anim.gif"}, "s800anim.gif", true},
                       {{"scan.bmp"}, "s100scan.bmp.JPG", true},
                       {{"scan.bmp.JPG"}, "s100scan.bmp.JPG", true},
                       {{}, "s100IMG_1.JPG", false},
                       {{}, "IMG_1.JPG.exif", false},
                       {{}, "s100scan.bmp.JPG", false},
                       {{"scan.bmp"}, "s100scan.bmp", false},    // a BMP's thumbnail name ends in ".JPG"
                       {{"anim.gif"}, "anim.gif.exif", false},   // side files are a JPEG's
                       {{"notes.txt"}, "s100notes.txt", false},  // no photo
                       {{".x.jpg"}, "s100.x.jpg", false},        // hidden names are never built
                       {{"IMG_1.JPG"}, "s200IMG_1.JPG", false},
                       {{"s100IMG_1.JPG"}, "s100IMG_1.JPG", true},
                       // a present photo of that name is then tested by the suffix rule
                       {{"a.@b.JPG"}, "a.@b.JPG", false},
                       {{"a.@b.JPG", "@b"}, "a.@b.JPG", true},
                       {{}, "a.@b.JPG", false},
                       {{"a.@b.jpg"}, "a.@b.jpg", true},
                   });
}

TEST_F(CleanThumbs, DescriptionNameRule) {
    check("desc", {
                      {{"IMG_3.JPG"}, "IMG_3.JPG", true},
                      {{}, "IMG_3.JPG", false},
                      {{}, "s100IMG_3.JPG", false},
                      // no suffix rule here: hidden names are passed over
                      {{}, ".@IMG_3.BMP.JPG", true},
                      {{}, ".hidden", true},
                  });
}

TEST_F(CleanThumbs, KeptWhileThePhotoExistsAndRemovedAfter) {
    std::string folder = folder_with({"IMG_1.JPG", "IMG_2.BMP"}, "thumb", "IMG_1.JPG");
    write_file(folder + "/.@__thumb/.@IMG_2.BMP.JPG", "bmp thumb");
    write_file(folder + "/.@__desc/IMG_1.JPG", "description");
    // First pass with both photos present: nothing may go from either store. The second pass,
    // after the photos are unlinked, must remove all three entries.
    ImR_Clean_Useless_Thumb(folder.c_str());
    Names entries = {"/.@__thumb/IMG_1.JPG", "/.@__thumb/.@IMG_2.BMP.JPG", "/.@__desc/IMG_1.JPG"};
    for (const std::string &entry : entries) EXPECT_TRUE(exists(folder + entry)) << entry;
    unlink((folder + "/IMG_1.JPG").c_str());
    unlink((folder + "/IMG_2.BMP").c_str());
    ImR_Clean_Useless_Thumb(folder.c_str());
    for (const std::string &entry : entries) EXPECT_FALSE(exists(folder + entry)) << entry;
}

TEST_F(CleanThumbs, KindsOfEntriesAndPhotos) {
    std::string folder = folder_with({}, "thumb", "plain");
    std::string thumbs = folder + "/.@__thumb/";
    // A directory in the store is treated like any other entry without a photo, but it can only be
    // removed while it is empty.
    sandbox::make_dirs(thumbs + "empty dir");
    sandbox::make_dirs(thumbs + "full dir/inside");
    sandbox::make_dirs(folder + "/a folder");  // a directory counts as a photo
    write_file(thumbs + "a folder", "entry");
    // The photo's name exists, but its target does not, so it counts as absent and its thumbnail
    // goes.
    fs::create_symlink("/nowhere", folder + "/dangling.JPG");  // links are followed
    write_file(thumbs + "dangling.JPG", "entry");
    write_file(folder + "/target.JPG", "photo");
    // The relative target resolves against the folder holding the link, so this photo counts as
    // present.
    fs::create_symlink("target.JPG", folder + "/linked.JPG");
    write_file(thumbs + "linked.JPG", "entry");
    // Has no photo, so it must go. The file it points to is created next, to show that removal
    // does not follow the link.
    fs::create_symlink("/share/outside", thumbs + "link entry");
    write_file("/share/outside", "not in the store");

    ImR_Clean_Useless_Thumb(folder.c_str());
    EXPECT_FALSE(exists(thumbs + "plain"));
    EXPECT_FALSE(exists(thumbs + "empty dir"));
    EXPECT_TRUE(exists(thumbs + "full dir/inside")) << "a directory that is not empty stays";
    EXPECT_TRUE(exists(thumbs + "a folder"));
    EXPECT_FALSE(exists(thumbs + "dangling.JPG"));
    EXPECT_TRUE(exists(thumbs + "linked.JPG"));
    EXPECT_FALSE(exists(thumbs + "link entry")) << "the link goes, not what it points to";
    EXPECT_TRUE(exists("/share/outside"));
}

TEST_F(CleanThumbs, MissingDirectoriesAreLeftAlone) {
    std::string folder = folder_with({}, "desc", "IMG_9.JPG");
    // Works because this store is empty: folder_with put the only entry among the descriptions.
    fs::remove(folder + "/.@__thumb");
    ImR_Clean_Useless_Thumb(folder.c_str());
    EXPECT_FALSE(exists(folder + "/.@__desc/IMG_9.JPG")) << "the descriptions are cleaned without a thumbnail store";
    // Cleaning must not create the missing store either.
    EXPECT_FALSE(exists(folder + "/.@__thumb"));
    // Neither call has a result to check; the test passes if both return without crashing.
    ImR_Clean_Useless_Thumb("/share/Photos/no such folder");
    ImR_Clean_Useless_Thumb(nullptr);
}

}  // namespace
