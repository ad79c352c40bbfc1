// The folder passes and the page's missing-thumbnail count, with fake tools.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "include/ImR.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using sandbox::exists;
using sandbox::FakeTool;
using sandbox::names_in;
using sandbox::read_file;
using sandbox::write_file;

// The paths are spelled out here, so a change of the names used on disk fails these tests.
constexpr const char *kFolder = "/share/P";
constexpr const char *kThumbs = "/share/P/.@__thumb";
constexpr const char *kCount = "/share/P/.count_down_number.pt";
constexpr const char *kLock = "/share/P/.@__mylock_file";

std::string in_folder(const std::string &name) { return std::string(kFolder) + "/" + name; }
// Takes the thumbnail's name, not the photo's: for scan.bmp the caller passes scan.bmp.JPG.
std::string s100(const std::string &thumb) { return std::string(kThumbs) + "/s100" + thumb; }

size_t count_of(const std::string &text, const std::string &needle) {
    size_t n = 0;
    // The search goes on behind each hit, so hits never overlap: "aa" is found once in "aaa".
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++n;
    return n;
}

// Counts by the s100 alone, so a photo that has both sizes counts once and the .exif side files
// not at all. A photo still waiting for its s800 counts too.
size_t built_count() {
    std::vector<std::string> names = names_in(kThumbs);
    return static_cast<size_t>(
        std::count_if(names.begin(), names.end(), [](const std::string &n) { return n.rfind("s100", 0) == 0; }));
}

void set_entry(ImR_Page_Entry *entry, int kind, const std::string &name) {
    entry->kind = kind;
    // Clearing the whole field keeps a NUL behind the longest name that strncpy can copy, and
    // gives every byte a known value for the tests that compare records with memcmp.
    std::memset(entry->name, 0, sizeof entry->name);
    std::strncpy(entry->name, name.c_str(), sizeof entry->name - 1);
}

struct Entry {
    int kind;
    std::string name;
};

// The entries are copied without a check against the record's room, so a caller may pass 18 at
// most. For more than that there is twenty_entries.
std::unique_ptr<ImR_Page_Content> page_of(const std::string &path, const std::vector<Entry> &entries, int page_num = 1,
                                          int sorttype = 0) {
    auto page = std::make_unique<ImR_Page_Content>();
    std::memset(page.get(), 0, sizeof *page);
    std::strncpy(page->path, path.c_str(), sizeof page->path - 1);
    page->entry_count = static_cast<int32_t>(entries.size());
    page->page_num = page_num;
    page->sorttype = sorttype;
    for (size_t i = 0; i < entries.size(); ++i) set_entry(&page->entries[i], entries[i].kind, entries[i].name);
    return page;
}

// A record that claims more entries than it holds, with the memory after it
// laid out as further entries: a reader that goes past 18 would find them.
struct Oversized {
    // The order of the two members matters: the extra entries must come right behind the record,
    // where a loop running past its end would read next.
    ImR_Page_Content page;
    ImR_Page_Entry beyond[2];
};
static_assert(offsetof(Oversized, beyond) == sizeof(ImR_Page_Content), "entries 18 and 19 follow the record");

// stem followed by i in two digits and ".jpg".
std::string numbered(const std::string &stem, int i) {
    // Works for 0 to 99. The leading zero keeps the names equally long, so that 1 gives p01.jpg,
    // which is not found inside p10.jpg.
    return stem + static_cast<char>('0' + i / 10) + static_cast<char>('0' + i % 10) + ".jpg";
}

std::unique_ptr<Oversized> twenty_entries(const std::string &stem) {
    auto rec = std::make_unique<Oversized>();
    std::memset(rec.get(), 0, sizeof *rec);
    std::strncpy(rec->page.path, kFolder, sizeof rec->page.path - 1);
    rec->page.entry_count = 20;
    // Entries 0 to 17 go into the record itself; 18 and 19 land in beyond[0] and beyond[1].
    for (int i = 0; i < 20; ++i) set_entry(i < 18 ? &rec->page.entries[i] : &rec->beyond[i - 18], 1, numbered(stem, i));
    return rec;
}

struct PassRun {
    int result;
    std::string out;
};

PassRun generate(const char *folder) {
    // Only one capture of stdout can be open at a time, so each one is closed in the return below
    // before the caller starts another pass.
    testing::internal::CaptureStdout();
    int result = ImR_Generate_Thumb(folder, 0);
    return {result, testing::internal::GetCapturedStdout()};
}

// The flag is passed by pointer, since some tests have a signal handler change it while the call
// is still running.
PassRun generate_page(const ImR_Page_Content &page, volatile int *stop) {
    testing::internal::CaptureStdout();
    int result = ImR_Generate_Thumb_Page(&page, stop, 0);
    return {result, testing::internal::GetCapturedStdout()};
}

// A fresh sandbox: the default share, the photo folder, and fake tools
// that make the JPEG and BMP ways succeed.
struct Scene {
    Scene() {
        sandbox::configure_default_share();
        sandbox::make_dirs(kFolder);
        jhead.prints("1600 x 1200\n");
        djpeg.prints("pnm");
        convert.writes(-1, "thumbnail");
        cjpeg.writes(4, "jpeg from bmp");
    }

    // Members are initialised in the order they are declared, so the sandbox is reset before the
    // first FakeTool is constructed, and the constructor's body runs after them all. Moved below
    // the tools, the reset would come after their setup. The comma expression only gives the call
    // a value to store.
    bool reset_ = (sandbox::reset(), true);
    FakeTool jhead{"/usr/local/sbin/jhead"};
    FakeTool djpeg{"/usr/local/sbin/djpeg"};
    FakeTool convert{"/usr/local/sbin/convert"};
    FakeTool cjpeg{"/usr/local/sbin/cjpeg"};
};

void photos(std::initializer_list<const char *> names) {
    // The content is no real picture, which is enough because the tools that would decode it are
    // fakes.
    for (const char *name : names) write_file(in_folder(name), "photo");
}

// ---- The photo rules, as programs ask for them ------------------------------------

TEST(PhotoRules, KindsThumbnailNamesAndHiddenFolders) {
    // Only the end of the name decides, in either case of letters: .jpeg is no photo, nor is a
    // name whose .jpg stands in a folder part or before another extension. A BMP's thumbnail gets
    // .JPG added behind the full name.
    struct Case {
        const char *name;
        int kind;
        const char *thumb;  // null: no thumbnail name
    } cases[] = {
        {"IMG_1.JPG", IMR_PHOTO_JPEG, "IMG_1.JPG"}, {"b.jpg", IMR_PHOTO_JPEG, "b.jpg"},
        {"c.Gif", IMR_PHOTO_GIF, "c.Gif"},          {"scan.bmp", IMR_PHOTO_BMP, "scan.bmp.JPG"},
        {"e.jpeg", IMR_PHOTO_NONE, nullptr},        {"README", IMR_PHOTO_NONE, nullptr},
        {"a.jpg.txt", IMR_PHOTO_NONE, nullptr},     {"dir.jpg/x", IMR_PHOTO_NONE, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImR_Photo_Kind(c.name), c.kind);
        char buf[64];
        int n = ImR_Thumb_Name(c.name, buf, sizeof buf);
        // The length returned leaves out the NUL: 9 for IMG_1.JPG, 12 for scan.bmp.JPG, and -1
        // where there is no thumbnail.
        EXPECT_EQ(n, c.thumb ? static_cast<int>(std::strlen(c.thumb)) : -1);
        // After -1 the buffer is not looked at, as nothing is expected of its content then.
        if (c.thumb) {
            EXPECT_STREQ(buf, c.thumb);
        }
    }
    // scan.bmp.JPG has 12 characters, so it needs 13 bytes: one buffer is a byte too short, the
    // other fits exactly.
    char small[12], buf13[13];
    EXPECT_EQ(ImR_Thumb_Name("scan.bmp", small, sizeof small), -1) << "no room for the name and its NUL";
    EXPECT_EQ(ImR_Thumb_Name("scan.bmp", buf13, sizeof buf13), 12) << "just room";
    EXPECT_EQ(ImR_Photo_Kind(nullptr), IMR_PHOTO_NONE);
    // What follows the last slash decides. A slash at the end leaves nothing there, so the folder
    // does not count as hidden, and neither does one that merely lies below a hidden folder.
    for (const auto &[folder, hidden] : std::vector<std::pair<const char *, int>>{{"/share/P/.private", 1},
                                                                                  {".private", 1},
                                                                                  {"/share/P/.private/", 0},
                                                                                  {"/share/P", 0},
                                                                                  {"/share/.P/x", 0}}) {
        EXPECT_EQ(ImR_Is_Hidden_Folder(folder), hidden) << folder;
    }
    EXPECT_EQ(ImR_Is_Hidden_Folder(nullptr), 0);
}

TEST(PhotoRules, WhichFilesAWalkBuilds) {
    Scene t;
    photos({"a.jpg", "b.GIF", "c.bmp", "d.png", ".e.jpg"});
    sandbox::make_dirs(in_folder("dir.jpg"));
    fs::create_symlink("a.jpg", in_folder("link.jpg"));
    fs::create_symlink("/nowhere", in_folder("dangling.jpg"));
    mkfifo(in_folder("fifo.jpg").c_str(), 0644);
    // Links are followed, so link.jpg counts as the regular file behind it, while a dangling link,
    // a folder and a FIFO fail in spite of their .jpg names. A name with a leading dot is passed
    // over even for a regular JPEG.
    for (const auto &[name, walked] : std::vector<std::pair<const char *, int>>{{"a.jpg", 1},
                                                                                {"b.GIF", 1},
                                                                                {"c.bmp", 1},
                                                                                {"link.jpg", 1},
                                                                                {"d.png", 0},
                                                                                {".e.jpg", 0},
                                                                                {"dir.jpg", 0},
                                                                                {"dangling.jpg", 0},
                                                                                {"fifo.jpg", 0},
                                                                                {"missing.jpg", 0}}) {
        EXPECT_EQ(ImR_Is_Walked_Photo(kFolder, name), walked) << name;
    }
    EXPECT_EQ(ImR_Is_Walked_Photo(nullptr, "a.jpg"), 0);
}

// ---- ImR_Generate_Thumb --------------------------------------------------------

TEST(FolderPass, HiddenFolderIsLeftAlone) {
    Scene t;
    const std::string hidden = std::string(kFolder) + "/.private";
    sandbox::make_dirs(hidden);
    // Gives both passes something to build, so the zeros below come from the folder's name and not
    // from an empty folder.
    write_file(hidden + "/a.jpg", "photo");

    PassRun full = generate(hidden.c_str());
    EXPECT_EQ(full.result, 0);
    // The full pass prints its heading before it turns away; the page pass turns away without a
    // word.
    EXPECT_EQ(full.out, "Generating Thumbnails...[" + hidden + "]\n");

    auto page = page_of(hidden, {{1, "a.jpg"}});
    volatile int stop = 0;
    PassRun paged = generate_page(*page, &stop);
    EXPECT_EQ(paged.result, 0);
    EXPECT_EQ(paged.out, "");

    EXPECT_FALSE(exists(hidden + "/.@__thumb"));
    EXPECT_FALSE(exists(hidden + "/.@__mylock_file"));
    EXPECT_FALSE(exists("/share/.@__thumb_tmp")) << "no work directory is prepared";
    EXPECT_TRUE(sandbox::tool_log().empty());
}

TEST(FolderPass, TrailingSlashIsNotHidden) {
    Scene t;
    const std::string hidden = std::string(kFolder) + "/.private";
    sandbox::make_dirs(hidden);
    write_file(hidden + "/a.jpg", "photo");
    // The same folder as in the test above, but with the slash it is no longer taken for hidden,
    // and its photo is built.
    PassRun full = generate((hidden + "/").c_str());
    EXPECT_EQ(full.result, 1);
    EXPECT_EQ(full.out.rfind("Generating Thumbnails...[" + hidden + "/]\n", 0), 0u);
    EXPECT_TRUE(exists(hidden + "/.@__thumb/s100a.jpg"));
}

TEST(FolderPass, WalkBuildsPhotosAndLowersTheCount) {
    Scene t;
    photos({"a.jpg", "notes.txt", "README"});
    // The file says 5 while the folder holds one photo. Lowering it would leave 4, so its absence
    // afterwards shows that a finished walk removes it whatever it said.
    write_file(kCount, "5");
    PassRun run = generate(kFolder);
    EXPECT_EQ(run.result, 1);
    EXPECT_FALSE(exists(kCount)) << "a walk that ends leaves nothing waiting";
    // rfind from position 0 finds the text only at the very start, which makes this a test for a
    // prefix.
    EXPECT_EQ(run.out.rfind("Generating Thumbnails...[/share/P]\n", 0), 0u);
    EXPECT_EQ(count_of(run.out, "\tChecking a.jpg [.jpg]\n"), 1u);
    // Files of other kinds are announced as well; the single "creating thumb" line shows that they
    // go no further.
    EXPECT_EQ(count_of(run.out, "\tChecking notes.txt [.txt]\n"), 1u);
    EXPECT_EQ(count_of(run.out, "\tChecking README [none]\n"), 1u);
    EXPECT_EQ(count_of(run.out, "\tcreating thumb "), 1u);
    EXPECT_EQ(count_of(run.out, ".count_down_number.pt"), 0u) << "hidden files are not looked at";
    EXPECT_TRUE(exists(s100("a.jpg")));
    EXPECT_TRUE(exists(in_folder(".@__thumb/s800a.jpg")));

    // With both sizes current nothing is built, and the pass does not bring the count file back.
    PassRun again = generate(kFolder);
    EXPECT_EQ(again.result, 0) << "everything current";
    EXPECT_FALSE(exists(kCount));
}

TEST(FolderPass, WalkTakesRegularFilesAndLinksToThem) {
    Scene t;
    photos({"scan.bmp", "photo.jpeg", ".hidden.jpg"});
    sandbox::make_dirs(in_folder("sub"));
    // The target lies in a subfolder, which the walk does not enter, so its picture can reach the
    // store only through the link.
    write_file(in_folder("sub/target.jpg"), "photo");
    fs::create_symlink("sub/target.jpg", in_folder("link.jpg"));
    fs::create_symlink("/share/none.jpg", in_folder("dangling.jpg"));
    fs::create_symlink("/dev/null", in_folder("device.jpg"));
    mkfifo(in_folder("fifo.jpg").c_str(), 0644);
    sandbox::make_dirs(in_folder("dir.jpg"));
    PassRun run = generate(kFolder);
    // These are link.jpg and scan.bmp. The .jpeg file is announced but is no photo by the rules
    // above.
    EXPECT_EQ(run.result, 2);
    EXPECT_TRUE(exists(s100("link.jpg")));
    EXPECT_TRUE(exists(s100("scan.bmp.JPG")));
    EXPECT_EQ(count_of(run.out, "\tChecking photo.jpeg [.jpeg]\n"), 1u);
    // The full listing also catches what should not be there: temporary files left behind, or a
    // side file for the BMP, which gets none.
    EXPECT_EQ(names_in(kThumbs), (std::vector<std::string>{"link.jpg.exif", "s100link.jpg", "s100scan.bmp.JPG",
                                                           "s800link.jpg", "s800scan.bmp.JPG"}));
    for (const char *skipped : {".hidden.jpg", "dangling.jpg", "device.jpg", "fifo.jpg", "dir.jpg", ".@__thumb"})
        EXPECT_EQ(count_of(run.out, std::string("Checking ") + skipped), 0u) << skipped;
}

// ---- ImR_Generate_Thumb_Jobs -----------------------------------------------------

// Several builders at once gain nothing from the tools' own threads: their
// tools are told to run single-threaded; one builder's are not.
TEST(JobsPass, SeveralBuildersRunTheToolsSingleThreaded) {
    for (int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        Scene t;
        // Replaces the fake jhead that Scene set up, so it has to come after it. The brackets make
        // an unset variable visible: it gives [] where a limit of one thread gives [1].
        write_file("/usr/local/sbin/jhead",
                   "#!/bin/sh\necho \"[$MAGICK_THREAD_LIMIT]\" >> /tmp/threads\necho '64 x 48'\n");
        chmod("/usr/local/sbin/jhead", 0755);
        photos({"a.jpg", "b.jpg"});
        // One photo is on the page and the other is not, so the tools run for both parts of the
        // pass.
        auto page = page_of(kFolder, {{1, "a.jpg"}});
        volatile int stop = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(ImR_Generate_Thumb_Jobs(page.get(), &stop, 0, jobs, IMR_PASS_PAGE | IMR_PASS_FOLDER), 2);
        testing::internal::GetCapturedStdout();
        std::string seen = read_file("/tmp/threads");
        EXPECT_EQ(seen.find(jobs > 1 ? "[]" : "[1]"), std::string::npos) << seen;
        // The form wanted must be there as well, or a log in which no tool wrote anything would
        // pass the check above.
        EXPECT_NE(seen.find(jobs > 1 ? "[1]" : "[]"), std::string::npos) << seen;
        // The script appends, so lines kept from the first round would be read as if they belonged
        // to the second.
        fs::remove("/tmp/threads");
    }
}

// A caller's thread sets the flag while the builders run, as the daemon
// does: the builders take up no further photo and finish those they hold.
TEST(JobsPass, StopFlagSetByAnotherThread) {
    Scene t;
    // The marker file tells the stopper that a build has begun, and the sleep stretches the work:
    // 40 photos among 4 builders make ten rounds of at least 50 ms, which leaves time for the flag
    // to be set before the last photo.
    write_file("/usr/local/sbin/jhead", "#!/bin/sh\ntouch /tmp/started\nsleep 0.05\necho '64 x 48'\n");
    chmod("/usr/local/sbin/jhead", 0755);
    std::vector<std::string> names;
    for (int i = 0; i < 40; ++i) names.push_back(numbered("p", i));
    for (const std::string &name : names) write_file(in_folder(name), "photo");
    write_file(kCount, "40");
    // With no entries on the page, every photo comes from the walk of the folder.
    auto page = page_of(kFolder, {});
    volatile int stop = 0;
    std::thread stopper([&] {
        while (!exists("/tmp/started")) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The builders read the flag from other threads while it is written, so the store is
        // atomic; volatile alone gives no order between threads.
        __atomic_store_n(&stop, 1, __ATOMIC_SEQ_CST);
    });
    testing::internal::CaptureStdout();
    int built = ImR_Generate_Thumb_Jobs(page.get(), &stop, 0, 4, IMR_PASS_PAGE | IMR_PASS_FOLDER);
    testing::internal::GetCapturedStdout();
    // The thread ends only after it has seen the marker, so this join relies on jhead having run
    // at least once.
    stopper.join();
    EXPECT_GE(built, 1) << "the photos in progress are finished";
    // How many photos are done when the flag is seen depends on scheduling, so only the limits are
    // fixed, and the checks below tie the files to the number returned: with 6 built, 6 s100 files
    // and a count of 34.
    EXPECT_LT(built, 40);
    EXPECT_EQ(built_count(), static_cast<size_t>(built));
    EXPECT_EQ(read_file(kCount), std::to_string(40 - built)) << "a stopped walk leaves the rest waiting";
    EXPECT_FALSE(exists(kLock));
}

TEST(JobsPass, OnlyThePartsAskedFor) {
    // The folder part covers the whole folder, the page's photos included, so alone it builds as
    // many as both parts together. The page part alone leaves b.jpg unbuilt and the count file in
    // place.
    struct Case {
        int parts;
        int built;
        bool page_photo, other_photo, count_left;
    } cases[] = {
        {IMR_PASS_PAGE, 1, true, false, true},
        {IMR_PASS_FOLDER, 2, true, true, false},
        {IMR_PASS_PAGE | IMR_PASS_FOLDER, 2, true, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.parts);
        Scene t;
        photos({"a.jpg", "b.jpg"});
        write_file(kCount, "2");
        auto page = page_of(kFolder, {{1, "a.jpg"}});
        volatile int stop = 0;
        testing::internal::CaptureStdout();
        // Three builders for at most two photos: the one that finds nothing to do must neither
        // build a photo twice nor raise the result.
        EXPECT_EQ(ImR_Generate_Thumb_Jobs(page.get(), &stop, 0, 3, c.parts), c.built);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(exists(s100("a.jpg")), c.page_photo);
        EXPECT_EQ(exists(s100("b.jpg")), c.other_photo);
        EXPECT_EQ(exists(kCount), c.count_left) << "only a walk of the folder that ends removes it";
        EXPECT_FALSE(exists(kLock));
    }
}

// ---- ImR_Generate_Thumb_Page -----------------------------------------------------

TEST(PagePass, PagePhotosAreCountedOnce) {
    Scene t;
    photos({"a.jpg", "b.jpg", "c.jpg"});
    write_file(kCount, "10");
    // The entry of kind 0 is a folder and must cost nothing; only the two photos are taken up in
    // the page phase.
    auto page = page_of(kFolder, {{0, "sub"}, {1, "a.jpg"}, {1, "b.jpg"}});
    volatile int stop = 0;
    PassRun run = generate_page(*page, &stop);
    // Two from the page and c.jpg from the folder. The folder phase looks at a.jpg and b.jpg
    // again, finds them current and does not add them.
    EXPECT_EQ(run.result, 3);
    EXPECT_FALSE(exists(kCount)) << "a walk that ends leaves nothing waiting";
    EXPECT_EQ(count_of(run.out, "\tcreating thumb "), 3u);
    EXPECT_EQ(count_of(run.out, "\tChecking a.jpg [.jpg]\n"), 2u) << "once in each phase";
    EXPECT_EQ(count_of(run.out, "\tChecking c.jpg [.jpg]\n"), 1u);
    EXPECT_EQ(count_of(run.out, "Checking sub"), 0u) << "folder entries are passed over";
    EXPECT_LT(run.out.find("Checking a.jpg"), run.out.find("Checking c.jpg")) << "the page first";
    EXPECT_FALSE(exists(kLock));
}

TEST(PagePass, PagePhaseTakesTheListedNamesAsTheyAre) {
    Scene t;
    photos({".hidden.jpg", "b.jpg"});
    // The page phase goes by the entry's kind, not by the rules of the walk: the hidden photo is
    // built although a walk would skip it, and b.jpg, listed as a folder, is left for the folder
    // phase.
    auto page = page_of(kFolder, {{1, ".hidden.jpg"}, {0, "b.jpg"}, {1, "gone.jpg"}});
    volatile int stop = 0;
    PassRun run = generate_page(*page, &stop);
    EXPECT_EQ(run.result, 2) << "the hidden file of the page, b.jpg of the folder";
    EXPECT_TRUE(exists(s100(".hidden.jpg")));
    EXPECT_EQ(count_of(run.out, "Checking b.jpg"), 1u) << "a folder entry of the page is passed over";
    // Both lines are searched for as one text, so the message must directly follow the photo it
    // belongs to.
    EXPECT_EQ(count_of(run.out, "\tChecking gone.jpg [.jpg]\nOriginal photo file does not exist!!\n"), 1u);
}

TEST(PagePass, PhotoThatNeverGetsCurrentIsBuiltInBothPhases) {
    Scene t;
    photos({"a.jpg"});
    // utime can set the modification time back, but the call itself moves the status change time
    // to now. With that gap the finished thumbnail does not count as current, and the folder phase
    // builds it again: one and one make 2.
    struct utimbuf old_times = {1000, 1000};
    utime(in_folder("a.jpg").c_str(), &old_times);  // status change now, modification long ago
    write_file(kCount, "5");
    auto page = page_of(kFolder, {{1, "a.jpg"}});
    volatile int stop = 0;
    EXPECT_EQ(generate_page(*page, &stop).result, 2);
    EXPECT_FALSE(exists(kCount));
}

TEST(PagePass, EntryCounts) {
    struct Case {
        int entry_count;
        // A count above 18 is cut to 18, while 17 and 18 are taken as they are, so a limit off by
        // one shows on either side.
        size_t looked_at;
    } cases[] = {{0, 0}, {1, 1}, {17, 17}, {18, 18}, {20, 18}};
    for (const Case &c : cases) {
        SCOPED_TRACE("entry_count " + std::to_string(c.entry_count));
        Scene t;
        // None of the "gone" photos exists, so they never add to the result; this one gives the
        // folder phase its single build.
        photos({"real.jpg"});
        auto rec = twenty_entries("gone");
        rec->page.entry_count = c.entry_count;
        const Oversized before = *rec;
        volatile int stop = 0;
        PassRun run = generate_page(rec->page, &stop);
        EXPECT_EQ(run.result, 1) << "the folder phase runs in every case";
        EXPECT_EQ(count_of(run.out, "Checking gone"), c.looked_at);
        EXPECT_EQ(count_of(run.out, "Original photo file does not exist!!\n"), c.looked_at);
        EXPECT_EQ(count_of(run.out, "Checking real.jpg"), 1u);
        if (c.looked_at) {
            // The last entry expected is looked for by name, gone17.jpg for a count of 18, so the
            // loop must reach the end of its range and not merely run often enough.
            EXPECT_EQ(count_of(run.out, "Checking " + numbered("gone", static_cast<int>(c.looked_at) - 1)), 1u);
        }
        // The copy includes the two entries behind the record, so a write past its end would show
        // too.
        EXPECT_EQ(std::memcmp(&before, rec.get(), sizeof before), 0) << "the record is only read";
    }
}

// The stop flag and the lock file while a pass runs: a fake tool signals the
// test process, and the handler stops the pass or looks at the lock file.
volatile int g_stop = 0;
// Filled by the handler without a NUL at the end; only the first g_lock_length bytes count.
char g_lock_seen[256];
ssize_t g_lock_length = -2;  // -2: not looked; -1: no lock file

void stop_on_signal(int) { g_stop = 1; }

void peek_at_lock(int) {
    // The handler may interrupt code that is about to read errno, so the value is put back on the
    // way out. The calls in between are ones that POSIX allows in a signal handler.
    int saved = errno;
    int fd = open(kLock, O_RDONLY);
    g_lock_length = fd < 0 ? -1 : read(fd, g_lock_seen, sizeof g_lock_seen);
    if (fd >= 0) close(fd);
    errno = saved;
}

// The handler stays in place after the test that set it, so each test that lets a tool send the
// signal installs its own first.
void on_sigusr1(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    // With SA_RESTART a read or a wait that the signal interrupts goes on, instead of failing with
    // EINTR in the middle of the pass.
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
}

TEST(PagePass, StopFlagSetBeforeTheCall) {
    Scene t;
    photos({"a.jpg"});
    // A lock from some other job is already there. The pass neither waits for it nor leaves it
    // behind.
    write_file(kLock, "pid=1page_num=9sorttype=9");
    auto page = page_of(kFolder, {{1, "a.jpg"}});
    // Already set when the pass starts, so no photo is taken up, though the preparation and the
    // cleanup around the loop still happen.
    volatile int stop = 1;
    PassRun run = generate_page(*page, &stop);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(count_of(run.out, "Checking"), 0u);
    EXPECT_TRUE(sandbox::tool_log().empty());
    EXPECT_FALSE(exists(kLock)) << "the lock is removed on the way out";
    EXPECT_TRUE(exists(kThumbs)) << "the work directories were prepared";
    EXPECT_TRUE(names_in(kThumbs).empty());
}

TEST(PagePass, StopFlagSetWhileThePassRuns) {
    struct Case {
        const char *what;
        std::vector<Entry> entries;
    } cases[] = {
        {"in the page phase", {{1, "a.jpg"}, {1, "b.jpg"}, {1, "c.jpg"}}},
        {"in the folder phase", {}},
    };
    on_sigusr1(stop_on_signal);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Scene t;
        photos({"a.jpg", "b.jpg", "c.jpg", "d.jpg"});
        write_file(kCount, "10");
        t.jhead.signals(getpid(), SIGUSR1, 1);  // at the first photo's EXIF probe
        // The case before leaves the flag at 1, which would stop this pass before its first photo.
        g_stop = 0;
        auto page = page_of(kFolder, c.entries);
        PassRun run = generate_page(*page, &g_stop);
        EXPECT_EQ(static_cast<int>(g_stop), 1);
        EXPECT_EQ(run.result, 1) << "the photo in progress is finished";
        EXPECT_EQ(built_count(), 1u);
        EXPECT_EQ(count_of(run.out, "Checking"), 1u);
        // A walk takes the files in whatever order the folder gives them, so the name of the one
        // photo built is known only when the page lists it.
        if (!c.entries.empty()) {
            EXPECT_TRUE(exists(s100("a.jpg")));
        }
        // One photo finished out of ten waiting: a stopped pass lowers the file by what it built
        // and keeps it.
        EXPECT_EQ(read_file(kCount), "9");
        EXPECT_FALSE(exists(kLock));
    }
}

// The fast pass stopped between a photo's two sizes, by a signal at the
// first tool of its s100: the s100 is in place, the photo still waits, and
// the next pass builds only its s800 before the rest of the folder.
TEST(JobsPass, StopBetweenAPhotosSizes) {
    Scene t;
    photos({"a.jpg", "b.jpg"});
    write_file(kCount, "2");
    on_sigusr1(stop_on_signal);
    // Whichever of the three runs first sets the flag, and further signals only set it again. That
    // way the stop falls within the s100 without relying on the order of the tools.
    for (FakeTool *tool : {&t.jhead, &t.djpeg, &t.convert}) tool->signals(getpid(), SIGUSR1, 1);
    g_stop = 0;
    auto page = page_of(kFolder, {{1, "a.jpg"}});
    testing::internal::CaptureStdout();
    EXPECT_EQ(ImR_Generate_Thumb_Jobs(page.get(), &g_stop, 0, 1, IMR_PASS_PAGE | IMR_PASS_FOLDER), 0)
        << "a photo is built once both its thumbnails are";
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(static_cast<int>(g_stop), 1);
    // The s800 is missing, while the side file has already been written along with the first size.
    EXPECT_EQ(names_in(kThumbs), (std::vector<std::string>{"a.jpg.exif", "s100a.jpg"}));
    EXPECT_EQ(read_file(kCount), "2") << "the photo still waits for its s800";
    EXPECT_FALSE(exists(kLock));
    struct stat small_before;
    // Keeps the inode of the s100. A thumbnail made again would be a new file put in its place,
    // with another inode.
    ASSERT_EQ(stat(s100("a.jpg").c_str(), &small_before), 0);

    g_stop = 0;
    testing::internal::CaptureStdout();
    // Now a.jpg counts, as its second size completes it, and so does b.jpg, which needs both.
    EXPECT_EQ(ImR_Generate_Thumb_Jobs(page.get(), &g_stop, 0, 1, IMR_PASS_PAGE | IMR_PASS_FOLDER), 2);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(exists(kCount));
    EXPECT_EQ(names_in(kThumbs), (std::vector<std::string>{"a.jpg.exif", "b.jpg.exif", "s100a.jpg", "s100b.jpg",
                                                           "s800a.jpg", "s800b.jpg"}));
    struct stat small_after;
    ASSERT_EQ(stat(s100("a.jpg").c_str(), &small_after), 0);
    EXPECT_EQ(small_after.st_ino, small_before.st_ino) << "the s100 in place is kept";
    EXPECT_EQ(count_of(out, "\tcreating thumb /share/P/a.jpg\n"), 1u);
    // The half-finished photo is on the page, so it comes before the rest of the folder.
    EXPECT_LT(out.find("creating thumb /share/P/a.jpg"), out.find("creating thumb /share/P/b.jpg"));
}

TEST(PagePass, LockFileNamesTheJobWhileThePageRuns) {
    Scene t;
    photos({"a.jpg"});
    on_sigusr1(peek_at_lock);
    // The lock exists only during the pass, so it must be read from within: jhead sends the signal
    // while the photo is being built, and the handler takes its copy then.
    t.jhead.signals(getpid(), SIGUSR1, 1);
    auto page = page_of(kFolder, {{1, "a.jpg"}}, 3, 1);
    volatile int stop = 0;
    EXPECT_EQ(generate_page(*page, &stop).result, 1);
    ASSERT_GE(g_lock_length, 0) << "the lock file existed while the photo was built";
    // The three fields follow each other without separators or a newline, as in
    // pid=4711page_num=3sorttype=1; the 3 and the 1 come from the page record above.
    EXPECT_EQ(std::string(g_lock_seen, static_cast<size_t>(g_lock_length)),
              "pid=" + std::to_string(getpid()) + "page_num=3sorttype=1");
    EXPECT_FALSE(exists(kLock));
}

TEST(FolderPass, FullPassTakesNoLock) {
    Scene t;
    photos({"a.jpg"});
    on_sigusr1(peek_at_lock);
    t.jhead.signals(getpid(), SIGUSR1, 1);
    EXPECT_EQ(generate(kFolder).result, 1);
    // The handler alone can set -1, so this value also proves that it ran; the start value -2, or
    // a length kept from the test before, would fail here.
    EXPECT_EQ(g_lock_length, -1);
}

// ---- ImR_Check_Page_Thumb ---------------------------------------------------------

TEST(CheckPageThumb, CountsMissingS100Thumbnails) {
    // No Scene and so no fake tools: the count goes by the names in the store and starts no
    // program.
    sandbox::reset();
    sandbox::make_dirs(kThumbs);
    for (const char *thumb : {"s100old.JPG", "s100d.Bmp.JPG", "s100e.bmp", "s800f.jpg", "s100i.GIF"})
        write_file(std::string(kThumbs) + "/" + thumb, "thumb");
    struct utimbuf old_times = {1000, 1000};
    // The thumbnail is made far older than anything else here, yet it must not be counted as
    // missing.
    utime(s100("old.JPG").c_str(), &old_times);
    struct Case {
        Entry entry;
        int missing;
    } cases[] = {
        {{1, "a.jpg"}, 1},  {{1, "old.JPG"}, 0},                     // its age does not count
        {{1, "c.gif"}, 1},  {{1, "d.Bmp"}, 0},   {{1, "e.bmp"}, 1},  // s100e.bmp is no BMP thumbnail
        {{1, "f.jpg"}, 1},  {{1, "i.GIF"}, 0},   {{1, "g.png"}, 0},
        {{1, "h.jpeg"}, 0}, {{1, "noext"}, 0},   {{0, "folder.jpg"}, 0},
    };
    std::vector<Entry> all;
    int total = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry.name);
        // Each entry is first counted on a page of its own, so a wrong one is named by the trace;
        // after the loop all of them share one page, where the sum must be 4 (a.jpg, c.gif, e.bmp
        // and f.jpg).
        auto page = page_of(kFolder, {c.entry});
        EXPECT_EQ(ImR_Check_Page_Thumb(page.get()), c.missing);
        EXPECT_EQ(page->missing_thumbs, c.missing);
        all.push_back(c.entry);
        total += c.missing;
    }
    auto page = page_of(kFolder, all, 2, 1);
    // A stale value that must be replaced, not added to. The fields set below it are other than
    // zero so that clearing one of them by mistake would show.
    page->missing_thumbs = 99;
    page->file_count = 40;
    page->folder_count = 3;
    page->page_count = 4;
    page->entries[0].size = -5;
    page->entries[0].mtime = 123456;
    ImR_Page_Content before = *page;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ImR_Check_Page_Thumb(page.get()), total);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The one field that may change is brought up to date in the copy, after which the two records
    // must agree byte for byte.
    before.missing_thumbs = total;
    EXPECT_EQ(std::memcmp(&before, page.get(), sizeof before), 0) << "no other field changes";
}

TEST(CheckPageThumb, LooksAtEighteenEntriesAtMost) {
    sandbox::reset();
    sandbox::make_dirs(kFolder);
    auto rec = twenty_entries("missing");
    const Oversized before = *rec;
    // All twenty entries lack a thumbnail, so a loop that trusted entry_count would return 20.
    EXPECT_EQ(ImR_Check_Page_Thumb(&rec->page), 18);
    EXPECT_EQ(rec->page.missing_thumbs, 18);
    EXPECT_EQ(std::memcmp(&before.beyond, &rec->beyond, sizeof before.beyond), 0);
    EXPECT_FALSE(exists(kThumbs)) << "nothing is written";
    // The field still holds 18 from the call above, so an empty page has to write its zero and not
    // just return it.
    rec->page.entry_count = 0;
    EXPECT_EQ(ImR_Check_Page_Thumb(&rec->page), 0);
    EXPECT_EQ(rec->page.missing_thumbs, 0);
}

}  // namespace
