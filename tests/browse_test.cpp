// Folder pages: what each user sees, the page arithmetic, the bounds and
// the sort orders.
#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "include/ImR.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using sandbox::write_file;

// Equals four bytes of the 0x5a pattern that Page writes over its record, so an int32 field that
// still reads as this value was not written by the call under test.
constexpr int32_t kUntouched = 0x5a5a5a5a;

// A record as a caller might hand it over: stale values everywhere.
struct Page {
    Page() {
        std::memset(&rec, 0x5a, sizeof rec);
        rec.missing_thumbs = kUntouched;
    }
    // Passes the library's result straight through. The record is not refilled between calls, so a
    // Page used twice starts the second call with the values the first one left.
    int list(const std::string &path, const char *user = "admin", int page = 1, int sort = 0) {
        return ImR_Get_Page_Content(path.c_str(), page, sort, user, &rec);
    }
    // Use only after a list() that returned 0. Before that, entry_count still holds 0x5a5a5a5a,
    // about 1.5 billion, and the loop would run far past the entries.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (int i = 0; i < rec.entry_count; ++i) out.push_back(rec.entries[i].name);
        return out;
    }
    ImR_Page_Content rec;
};

// A size or mtime of 0 means "leave it": the file stays empty, or keeps the time of its creation.
void make_file(const std::string &path, off_t size = 0, time_t mtime = 0) {
    write_file(path, "");
    // Extends the empty file without writing data, so multi-GiB sizes cost next to no space where
    // the file system keeps holes. This has to come before utime, because changing the size sets
    // the modification time to now.
    if (size) truncate(path.c_str(), size);
    if (mtime) {
        struct utimbuf t = {mtime, mtime};
        utime(path.c_str(), &t);
    }
}

// Set a time only on a folder that gets no more entries: creating something inside it later moves
// its mtime to the present.
void make_folder(const std::string &path, time_t mtime = 0) {
    sandbox::make_dirs(path);
    if (mtime) {
        struct utimbuf t = {mtime, mtime};
        utime(path.c_str(), &t);
    }
}

// The four-digit padding makes name order equal number order up to 9999: f0009 comes before f0010,
// where f9 would come after f10.
std::string numbered(const char *prefix, int i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%04d", prefix, i);
    return name;
}

class Browse : public sandbox::Test {
  protected:
    // Runs before each test body, since every test gets its own fixture object. The sections cover
    // a user with two shares, one with an empty list, and "Admin", which differs from the
    // administrator only in case. There is no section for "admin", which the tests still expect to
    // see everything.
    Browse() {
        write_file("/etc/config/ms_permit.conf",
                   "[guest]\nread = Photos, Public\n[nobody]\nread =\n[Admin]\nread = Photos\n");
    }
};

TEST_F(Browse, EmptyFolder) {
    make_folder("/share/Photos/empty");
    Page p;
    ASSERT_EQ(p.list("/share/Photos/empty"), 0);
    EXPECT_EQ(p.rec.entry_count, 0);
    EXPECT_EQ(p.rec.file_count, 0);
    EXPECT_EQ(p.rec.folder_count, 0);
    // Even with nothing to show there is one page, so a page count of 0 is not a valid result.
    EXPECT_EQ(p.rec.page_count, 1);
    EXPECT_EQ(p.rec.missing_thumbs, kUntouched);
    EXPECT_EQ(p.rec.entries[0].kind, kUntouched) << "entries behind the page are left as they were";
    EXPECT_STREQ(p.rec.path, "/share/Photos/empty");
}

TEST_F(Browse, ShareLevelShowsTheUsersSharesAndAllFiles) {
    for (const char *share : {"Music", "Photos", "Private", "Public", ".system"})
        make_folder(std::string("/share/") + share);
    // 16 files and the 4 shares without a leading dot make 20 counted entries, just over one page
    // of 18. The dot names .system and .hidden count for nobody.
    for (int i = 0; i < 16; ++i) make_file("/share/" + numbered("file", i));
    make_file("/share/.hidden");
    struct Case {
        const char *user;
        std::vector<std::string> folders;
    } cases[] = {
        {"admin", {"Music", "Photos", "Private", "Public"}},
        {"guest", {"Photos", "Public"}},
        {"nobody", {}},
        {"Admin", {"Photos"}},  // not the administrator: case counts
        {"stranger", {}},       // no permit list at all
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        Page p;
        ASSERT_EQ(p.list("/share", c.user), 0);
        EXPECT_EQ(p.rec.folder_count, static_cast<int>(c.folders.size()));
        EXPECT_EQ(p.rec.file_count, 16);
        EXPECT_EQ(p.rec.page_count, 2) << "hidden shares still take room: 20 counted entries";
        // The first page holds at most 18 entries: for admin 4 folders and 14 of the files, for
        // guest 2 folders and all 16 files. Guest's second page is therefore counted although
        // nothing is left to put on it.
        std::vector<std::string> names = p.names();
        // Folders come before files, so the leading names must be exactly the permitted shares.
        // Kind 0 marks a folder and kind 1 a file.
        EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + c.folders.size()), c.folders);
        for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(p.rec.entries[i].kind, i < c.folders.size() ? 0 : 1);
    }
}

TEST_F(Browse, InsideAShareOnlyItsReaders) {
    // The folder really exists, so guest's -1 for it comes from the permit list and not from a
    // failed open.
    make_folder("/share/Private/2010/inner");
    make_folder("/share/Photos/2010");
    make_file("/share/Photos/2010/a.jpg");
    struct Case {
        const char *path, *user;
        int result;
    } cases[] = {
        {"/share/Private/2010", "guest", -1},
        {"/share/Private/2010", "admin", 0},
        {"/share/Photos/2010", "guest", 0},
        {"/share//Photos", "guest", 0},
        {"/share/", "guest", -1},  // no share name
        {"/share/Missing", "admin", -1},
        // a user other than the administrator stays inside /share and names
        // the share outright
        {"/share/Photos/../Private", "guest", -1},
        {"/share/Photos/./2010", "guest", -1},
        {"/share/Photos/2010/..", "guest", -1},
        {"/share/./Photos", "guest", -1},
        {"/etc", "guest", -1},
        {"/", "guest", -1},
        {"/sharex/Photos", "guest", -1},
        {"share/Photos", "guest", -1},
        {"/share/Photos/../Private", "admin", 0},
        {"/etc", "admin", 0},
    };
    // With / as the working directory, the relative path share/Photos would resolve to a real
    // folder. Its refusal then shows that the path must begin with /share, not merely that nothing
    // was found.
    ASSERT_EQ(chdir("/"), 0);
    // Exists for the same reason: /sharex/Photos must fail because "/share" has to end at a slash,
    // not because the folder is absent.
    sandbox::make_dirs("/sharex/Photos");
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " as " + c.user);
        Page p;
        EXPECT_EQ(p.list(c.path, c.user), c.result);
        // A refused request must leave the count alone, so a caller cannot mistake old entries for
        // a new listing.
        if (c.result == -1) {
            EXPECT_EQ(p.rec.entry_count, kUntouched);
        }
    }
}

TEST_F(Browse, LinksAndOtherKinds) {
    make_folder("/share/Photos/album/real");
    // A link takes the kind of its target, so this one is listed among the folders, and sorts
    // before "real" by its own name.
    fs::create_directory_symlink("/share/Photos/album/real", "/share/Photos/album/linked");
    fs::create_symlink("/share/Photos/album/gone", "/share/Photos/album/dangling");
    make_file("/share/Photos/album/photo.jpg");
    // A pipe can be statted but is neither file nor folder: it gets no entry and adds to neither
    // total, yet it takes room in the page count.
    mkfifo("/share/Photos/album/pipe", 0644);
    Page p;
    ASSERT_EQ(p.list("/share/Photos/album"), 0);
    EXPECT_EQ(p.names(), (std::vector<std::string>{"linked", "real", "photo.jpg"}));
    EXPECT_EQ(p.rec.folder_count, 2);
    EXPECT_EQ(p.rec.file_count, 1);
    // the pipe counts toward the pages, the dangling link does not
    for (int i = 0; i < 14; ++i) make_file("/share/Photos/album/" + numbered("f", i));
    // linked, real, photo.jpg and the pipe make 4, and the 14 new files bring the count to 18,
    // exactly one page. One more file tips it to two.
    ASSERT_EQ(p.list("/share/Photos/album"), 0);
    EXPECT_EQ(p.rec.page_count, 1) << "18 counted entries";
    make_file("/share/Photos/album/" + numbered("f", 14));
    ASSERT_EQ(p.list("/share/Photos/album"), 0);
    EXPECT_EQ(p.rec.page_count, 2) << "19 counted entries";
}

TEST_F(Browse, NoBoundOnTheNumberOfEntries) {
    const std::string dir = "/share/Photos/many";
    make_folder(dir);
    for (int i = 0; i < 2048; ++i) make_file(dir + "/" + numbered("f", i));
    fs::create_symlink(dir + "/gone", dir + "/zz-dangling");  // scanned after the 2048th, not counted
    make_file(dir + "/zz-one-more");
    Page p;
    // 2049 counted entries fill 113 pages (2034 entries) and leave 15 for page 114. Asking for
    // page 115 shows that last page, while page_num repeats the number asked for. It starts at
    // f2034, so f2047 is at index 13 and the late file at 14.
    ASSERT_EQ(p.list(dir, "admin", 115), 0);
    EXPECT_EQ(p.rec.file_count, 2049);
    EXPECT_EQ(p.rec.page_count, 114);
    EXPECT_EQ(p.rec.page_num, 115);
    EXPECT_EQ(p.rec.entry_count, 15);
    EXPECT_STREQ(p.rec.entries[13].name, "f2047");
    EXPECT_STREQ(p.rec.entries[14].name, "zz-one-more");
}

TEST_F(Browse, MoreFoldersThanAThousand) {
    const std::string dir = "/share/Photos/deep";
    for (int i = 0; i < 1500; ++i) make_folder(dir + "/" + numbered("d", i));
    make_file(dir + "/last.jpg");
    Page p;
    // 1501 entries are 83 full pages, 1494 entries, plus 7. The last page thus starts at d1494 and
    // crosses from the folders into the files.
    ASSERT_EQ(p.list(dir, "admin", 84), 0);
    EXPECT_EQ(p.rec.folder_count, 1500);
    EXPECT_EQ(p.rec.page_count, 84);
    EXPECT_EQ(p.names(), (std::vector<std::string>{"d1494", "d1495", "d1496", "d1497", "d1498", "d1499", "last.jpg"}));
}

TEST_F(Browse, PagesOfEighteen) {
    const std::string dir = "/share/Photos/pages";
    for (int i = 0; i < 3; ++i) make_folder(dir + "/" + numbered("d", i));
    for (int i = 0; i < 17; ++i) make_file(dir + "/" + numbered("f", i));
    struct Case {
        // 3 folders and 17 files make two pages, of 18 and 2. Numbers past the end show the last
        // page, 0 and negative ones show the first.
        int asked, shown_first, count;  // shown_first: index in the listing
    } cases[] = {{1, 0, 18}, {2, 18, 2}, {9, 18, 2}, {0, 0, 18}, {-3, 0, 18}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.asked);
        Page p;
        ASSERT_EQ(p.list(dir, "admin", c.asked), 0);
        // The record reports the number as asked, not the page it was clamped to: asking for 9
        // gives page_num 9 with the entries of page 2.
        EXPECT_EQ(p.rec.page_num, c.asked);
        EXPECT_EQ(p.rec.page_count, 2);
        ASSERT_EQ(p.rec.entry_count, c.count);
        for (int i = 0; i < c.count; ++i) {
            // Position in the whole listing. The first 3 are folders, so files are offset by 3:
            // page 2 begins at 18, which is f0015.
            int at = c.shown_first + i;
            EXPECT_EQ(p.rec.entries[i].kind, at < 3 ? 0 : 1);
            EXPECT_EQ(p.rec.entries[i].name, at < 3 ? numbered("d", at) : numbered("f", at - 3));
        }
        if (c.count < 18) {
            EXPECT_EQ(p.rec.entries[c.count].kind, kUntouched);
        }
    }
    fs::remove(dir + "/" + numbered("f", 16));
    fs::remove(dir + "/" + numbered("f", 15));
    Page p;
    ASSERT_EQ(p.list(dir), 0);
    EXPECT_EQ(p.rec.page_count, 1) << "18 entries";
}

TEST_F(Browse, RefusedRequests) {
    make_folder("/share/Photos");
    // The prefix is 14 characters long, so the path has exactly 1024, and 1025 bytes with its
    // terminator.
    std::string long_path = "/share/Photos/" + std::string(1024 - 14, 'x');
    ASSERT_EQ(long_path.size(), 1024u);
    Page p;
    EXPECT_EQ(p.list(long_path), -1);
    EXPECT_EQ(p.rec.file_count, kUntouched) << "refused before the record is touched";
    EXPECT_EQ(p.list("/share/Photos/none"), -1);
    // Called directly because list() fills in a user and builds the path from a std::string, which
    // cannot be null. The folder exists, so the null argument is the only reason left to refuse.
    EXPECT_EQ(ImR_Get_Page_Content("/share/Photos", 1, 0, nullptr, &p.rec), -1);
    EXPECT_EQ(ImR_Get_Page_Content(nullptr, 1, 0, "admin", &p.rec), -1);
}

// Files and folders with known sizes and times.  The 3 GiB file has the
// 32-bit size -1073741824, the 5 GiB one 1073741824.
class Sorted : public Browse {
  protected:
    // kDir is already set here although it is declared further down: member initializers run
    // before the constructor body. The folder times are out of name order, so sorting by time
    // visibly moves them.
    Sorted() {
        make_folder(kDir + "/F1", 500);
        make_folder(kDir + "/F2", 900);
        make_folder(kDir + "/F3", 700);
        for (const File &f : kFiles) make_file(kDir + "/" + f.name, f.size, f.mtime);
    }
    struct File {
        const char *name;
        off_t size;
        time_t mtime;
    };
    // Holds a tie for each key: a.bin and d.bin share a size, b.bin and d.bin a time. off_t{3}
    // makes the shift 64-bit; in a 32-bit int it would overflow.
    static constexpr File kFiles[] = {
        {"a.bin", 1, 1000}, {"b.bin", off_t{3} << 30, 3000}, {"c.bin", off_t{5} << 30, 2000}, {"d.bin", 1, 3000}};
    const std::string kDir = "/share/Photos/sorted";
};

TEST_F(Sorted, EachSortType) {
    // Types 0 and 3 keep name order. Type 1 puts the largest files first by signed 32-bit size:
    // c.bin 1073741824, a.bin and d.bin 1, b.bin -1073741824; the folders stay in name order. Type
    // 2 puts the newest first in both groups. Ties keep name order.
    struct Case {
        int sort;
        std::vector<std::string> order;
    } cases[] = {
        {0, {"F1", "F2", "F3", "a.bin", "b.bin", "c.bin", "d.bin"}},
        {3, {"F1", "F2", "F3", "a.bin", "b.bin", "c.bin", "d.bin"}},
        {1, {"F1", "F2", "F3", "c.bin", "a.bin", "d.bin", "b.bin"}},
        {2, {"F2", "F3", "F1", "b.bin", "d.bin", "c.bin", "a.bin"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sort);
        Page p;
        ASSERT_EQ(p.list(kDir, "admin", 1, c.sort), 0);
        EXPECT_EQ(p.rec.sorttype, c.sort);
        EXPECT_EQ(p.names(), c.order);
        for (int i = 0; i < p.rec.entry_count; ++i) {
            const ImR_Page_Entry &e = p.rec.entries[i];
            struct stat st;
            ASSERT_EQ(stat((kDir + "/" + e.name).c_str(), &st), 0);
            // The size is cut to its low 32 bits and then read as signed: 3 GiB is 0xC0000000,
            // giving -1073741824, and 5 GiB keeps only 0x40000000.
            EXPECT_EQ(e.size, static_cast<int32_t>(static_cast<uint32_t>(st.st_size))) << e.name;
            EXPECT_EQ(e.mtime, st.st_mtime) << e.name;
        }
    }
    // Checks the same wrap against written-out numbers, so the test does not rest only on the cast
    // used in the loop above.
    Page p;
    ASSERT_EQ(p.list(kDir, "admin", 1, 1), 0);
    EXPECT_EQ(p.rec.entries[3].size, 1073741824);
    EXPECT_EQ(p.rec.entries[6].size, -1073741824);
}

// With fewer than two files even the folders are not sorted: type 2 would otherwise give F2, F3,
// F1.
TEST_F(Sorted, OneFileSortsNothing) {
    for (const File &f : kFiles) fs::remove(kDir + "/" + f.name);
    make_file(kDir + "/only.jpg");
    Page p;
    ASSERT_EQ(p.list(kDir, "admin", 1, 2), 0);
    EXPECT_EQ(p.names(), (std::vector<std::string>{"F1", "F2", "F3", "only.jpg"}));
}

// The order a bubble sort gives: an entry moves forward only past a
// smaller key, so equal keys keep their order.
void bubble(std::vector<ImR_Page_Entry> &v, bool by_size) {
    auto key = [&](const ImR_Page_Entry &e) { return by_size ? e.size : e.mtime; };
    // Written as i + 1 < size because size() - 1 wraps to a huge value for an empty vector. Each
    // pass carries the largest remaining key to position i: keys 1, 3, 3 become 3, 1, 3 and then
    // 3, 3, 1, with the two 3s in their first order.
    for (size_t i = 0; i + 1 < v.size(); ++i)
        for (size_t j = v.size() - 1; j > i; --j)
            if (key(v[j]) > key(v[j - 1])) std::swap(v[j], v[j - 1]);
}

// Names carry the starting index, so they show how ties were ordered. The vector starts zeroed,
// which gives the bytes after each name fixed values for the later memcmp.
std::vector<ImR_Page_Entry> random_entries(std::mt19937 &random, size_t n) {
    std::uniform_int_distribution<int32_t> key(-3, 3);  // few keys, many ties
    std::vector<ImR_Page_Entry> v(n);
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(v[i].name, sizeof v[i].name, "e%zu", i);
        v[i].kind = 0;
        // The extremes are 2100000000 and -2100000000. Each fits, but their difference does not
        // fit in 32 bits, so a comparison made by subtracting keys would put them in the wrong
        // order.
        v[i].size = key(random) * 700000000;  // keys on both sides of 0, within int32
        v[i].mtime = key(random);
    }
    return v;
}

std::vector<std::string> names_of(const std::vector<ImR_Page_Entry> &v) {
    std::vector<std::string> out;
    for (const ImR_Page_Entry &e : v) out.push_back(e.name);
    return out;
}

TEST(FileSort, SameOrderAsTheBubbleSort) {
    // A fixed seed gives the same entries on each run, so a failing n and sort can be repeated.
    std::mt19937 random(2026);
    for (size_t n : {0, 1, 2, 3, 17, 200, 2048}) {
        for (int sort : {0, 1, 2, 3}) {
            SCOPED_TRACE("n=" + std::to_string(n) + " sort=" + std::to_string(sort));
            std::vector<ImR_Page_Entry> files = random_entries(random, n), folders = random_entries(random, n);
            std::vector<ImR_Page_Entry> want_files = files, want_folders = folders;
            // Type 1 reorders only the files, type 2 both lists, and types 0 and 3 must leave both
            // as they were given.
            if (sort == 1 || sort == 2) bubble(want_files, sort == 1);
            if (sort == 2) bubble(want_folders, false);
            EXPECT_EQ(myfilesort(sort, files.data(), static_cast<int>(n), folders.data(), static_cast<int>(n)), 0);
            EXPECT_EQ(names_of(files), names_of(want_files));
            EXPECT_EQ(names_of(folders), names_of(want_folders));
            // whole entries move together: name, size and time
            if (n > 0) {
                EXPECT_EQ(std::memcmp(files.data(), want_files.data(), n * sizeof(ImR_Page_Entry)), 0);
            }
        }
    }
}

// ---- Big folders against a plain listing -------------------------------

// A folder listed the plain way: scandir in alphasort order, a stat of
// every name through links, files and the folders shown in that order.
struct Reference {
    std::vector<ImR_Page_Entry> folders, files;
    // Entries of any kind that could be statted, including pipes and folders the user may not see.
    // It sets the page count and can exceed folders plus files.
    int counted = 0;
};

// Starts from a zeroed entry and cuts size and time to their low 32 bits, as the record does.
ImR_Page_Entry entry_of(int32_t kind, const char *name, const struct stat &st) {
    ImR_Page_Entry e{};
    e.kind = kind;
    std::snprintf(e.name, sizeof e.name, "%s", name);
    e.size = static_cast<int32_t>(static_cast<uint32_t>(st.st_size));
    e.mtime = static_cast<int32_t>(st.st_mtime);
    return e;
}

// folder_shown filters folders only; files are listed for every user. If scandir fails, n is -1
// and list stays null, so the result is empty.
Reference reference_listing(const std::string &dir, const std::function<bool(const char *)> &folder_shown) {
    Reference r;
    struct dirent **list = nullptr;
    int n = scandir(dir.c_str(), &list, nullptr, alphasort);
    for (int i = 0; i < n; ++i) {
        const char *name = list[i]->d_name;
        struct stat st;
        // stat follows links, so dangling links and loops fail here and are not counted. The dot
        // test also drops "." and "..".
        if (name[0] != '.' && stat((dir + "/" + name).c_str(), &st) == 0) {
            // Counted before folder_shown is asked, so a share hidden from the user still takes
            // room in the pages.
            ++r.counted;
            if (S_ISDIR(st.st_mode) && folder_shown(name)) r.folders.push_back(entry_of(0, name, st));
            if (S_ISREG(st.st_mode)) r.files.push_back(entry_of(1, name, st));
        }
        // scandir allocates each entry and the array separately. name points into this entry, so
        // it may be freed only after its last use.
        std::free(list[i]);
    }
    std::free(list);
    return r;
}

void sort_newest_or_largest(std::vector<ImR_Page_Entry> &v, int32_t ImR_Page_Entry::*key) {
    auto greater = [&](const ImR_Page_Entry &a, const ImR_Page_Entry &b) { return a.*key > b.*key; };
    // Has to be stable: equal keys must stay in the alphasort order they arrived in.
    std::stable_sort(v.begin(), v.end(), greater);
}

// Folders then files under a sort type.
std::vector<ImR_Page_Entry> sorted_listing(Reference r, int sort) {
    if (r.files.size() > 1 && sort == 1) sort_newest_or_largest(r.files, &ImR_Page_Entry::size);
    if (r.files.size() > 1 && sort == 2) {
        sort_newest_or_largest(r.folders, &ImR_Page_Entry::mtime);
        sort_newest_or_largest(r.files, &ImR_Page_Entry::mtime);
    }
    r.folders.insert(r.folders.end(), r.files.begin(), r.files.end());
    return r.folders;
}

// Flattens each entry to "kind name size mtime", such as "1 a.bin 1 1000", so one comparison
// covers all four fields and a mismatch prints readably.
std::vector<std::string> described(const ImR_Page_Entry *e, size_t n) {
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i)
        out.push_back(std::to_string(e[i].kind) + " " + e[i].name + " " + std::to_string(e[i].size) + " " +
                      std::to_string(e[i].mtime));
    return out;
}

// Pages worth a look: around both ends, the first with files, and beyond.
std::vector<int> pages_to_check(const Reference &r) {
    // Adding 17 rounds the division up: 18 entries give 1 page, 19 give 2. With 17 folders the
    // first file is still on page 1, with 18 it moves to page 2.
    int pages = std::max(1, (r.counted + 17) / 18), first_file_page = static_cast<int>(r.folders.size()) / 18 + 1;
    return {-1, 0, 1, 2, first_file_page, first_file_page + 1, pages / 2, pages - 1, pages, pages + 7};
}

// Every sort type and the pages above, against the plain listing.
void expect_as_reference(const std::string &dir, const char *user, const Reference &ref) {
    int pages = std::max(1, (ref.counted + 17) / 18);
    for (int sort : {0, 1, 2, 3}) {
        std::vector<ImR_Page_Entry> listing = sorted_listing(ref, sort);
        for (int page : pages_to_check(ref)) {
            SCOPED_TRACE(std::string(user) + " sort " + std::to_string(sort) + " page " + std::to_string(page));
            Page p;
            ASSERT_EQ(p.list(dir, user, page, sort), 0);
            EXPECT_EQ(p.rec.folder_count, static_cast<int>(ref.folders.size()));
            EXPECT_EQ(p.rec.file_count, static_cast<int>(ref.files.size()));
            EXPECT_EQ(p.rec.page_count, pages);
            EXPECT_EQ(p.rec.page_num, page);
            // The listing can be shorter than the counted entries, so a late page may start past
            // its end. Capping first at the size makes that page empty and keeps the unsigned
            // subtraction below from wrapping.
            size_t first = std::min(listing.size(), static_cast<size_t>(std::clamp(page, 1, pages) - 1) * 18);
            size_t count = std::min<size_t>(18, listing.size() - first);
            EXPECT_EQ(described(p.rec.entries, static_cast<size_t>(p.rec.entry_count)),
                      described(listing.data() + first, count));
            if (count < 18) {
                EXPECT_EQ(p.rec.entries[count].kind, kUntouched);
            }
        }
    }
}

void set_time(const std::string &path, time_t mtime) {
    struct utimbuf t = {mtime, mtime};
    ASSERT_EQ(utime(path.c_str(), &t), 0) << path;
}

// Random entries: few sizes and times, so that many tie, some of them only
// in their low 32 bits (sizes past 4 GiB, times past 2038).
class RandomFolder {
  public:
    // The seed fixes the sequence of names, kinds, sizes and times. names_ is filled by its own
    // initializer before any name is drawn.
    RandomFolder(std::string dir, std::string alphabet, uint32_t seed)
        : dir_(std::move(dir)), alphabet_(std::move(alphabet)), random_(seed) {
        make_folder(dir_);
    }

    // A new name of 1 to 8 letters of the alphabet (some begin with '.').
    std::string fresh_name() {
        // Draws again until the name is unused, so the alphabet must offer more names than are
        // asked for, and it must not contain a slash.
        for (;;) {
            std::string name;
            for (int n = pick(8) + 1; n > 0; --n) name += alphabet_[pick(static_cast<int>(alphabet_.size()))];
            if (name != "." && name != ".." && names_.insert(name).second) return name;
        }
    }
    // count files and folders, each a fresh name.
    void add_files_and_folders(int count) {
        // In the low 32 bits 4 GiB + 4096 ties with 4096 and 2 GiB turns negative. Among the times
        // below, 2^32 + 1 ties with 1 in the same way.
        static const off_t kSizes[] = {
            0, 1, 4096, 1 << 20, INT32_MAX, off_t{1} << 31, off_t{3} << 30, (off_t{1} << 32) + 4096, off_t{5} << 30};
        static const time_t kTimes[] = {0, 1, 1000, 1000000, 1600000000, INT32_MAX, 4102444800, (time_t{1} << 32) + 1};
        for (int i = 0; i < count; ++i) {
            made_.push_back(fresh_name());
            std::string path = dir_ + "/" + made_.back();
            // About one entry in three becomes a folder.
            if (pick(3) == 0) {
                make_folder(path);
            } else {
                write_file(path, "");
                ASSERT_EQ(truncate(path.c_str(), kSizes[pick(static_cast<int>(std::size(kSizes)))]), 0);
            }
            // Comes last because truncate would reset the time.
            set_time(path, kTimes[pick(static_cast<int>(std::size(kTimes)))]);
        }
    }
    // Links to a folder, a file and a pipe, a dangling link, a link loop, a
    // pipe, and hidden entries.
    void add_other_kinds() {
        make_folder(dir_ + "/target dir", 777);
        make_file(dir_ + "/target file", 12345, 888);
        mkfifo((dir_ + "/pipe").c_str(), 0644);
        fs::create_directory_symlink(dir_ + "/target dir", dir_ + "/linked dir");
        fs::create_symlink(dir_ + "/target file", dir_ + "/linked file");
        fs::create_symlink(dir_ + "/pipe", dir_ + "/linked pipe");
        fs::create_symlink(dir_ + "/gone", dir_ + "/dangling");
        fs::create_symlink(dir_ + "/loop", dir_ + "/loop");
        make_file(dir_ + "/.hidden file", 5);
        make_folder(dir_ + "/.hidden dir");
        fs::create_directory_symlink(dir_ + "/target dir", dir_ + "/.hidden link");
    }

    // count links, each a fresh name: most to an entry made so far, the
    // others to the pipe, to nothing or to themselves.
    void add_links(int count) {
        for (int i = 0; i < count; ++i) {
            std::string name = fresh_name();
            // Relative targets resolve inside the folder itself. Links are not added to made_, so
            // a link here does not lead to another random link. With nothing made yet, the pipe
            // stands in as the first target.
            const std::string targets[] = {made_.empty() ? "pipe" : made_[pick(static_cast<int>(made_.size()))], "pipe",
                                           "gone", name};
            // Three in four links go to a made entry. The rest are split between the pipe, the
            // absent "gone" and the link's own name, so about one link in six cannot be statted.
            fs::create_symlink(targets[pick(4) == 0 ? 1 + pick(3) : 0], dir_ + "/" + name);
        }
    }

  private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    std::string dir_, alphabet_;
    std::mt19937 random_;
    std::vector<std::string> made_;
    std::set<std::string> names_ = {"target dir",  "target file", "pipe",     "linked dir",
                                    "linked file", "linked pipe", "dangling", "loop"};
};

// Mixes cases, digits, punctuation, blanks and a byte that is not valid UTF-8 on its own. The dot
// yields some hidden names, and the blank some names that begin or end with one.
const char *const kLetters = "aAbBzZ019 _-~.\xc3";

// Big enough that the statuses sort types 1 and 2 order by are read on
// several threads.
TEST_F(Browse, BigFolderAgreesWithThePlainListing) {
    const std::string dir = "/share/Photos/big";
    RandomFolder folder(dir, kLetters, 7);
    folder.add_other_kinds();
    folder.add_files_and_folders(4990);
    Reference ref = reference_listing(dir, [](const char *) { return true; });
    // Dot names are not counted, so these two checks confirm that enough visible entries remain
    // for the test to mean anything.
    ASSERT_GT(ref.counted, 4500);
    ASSERT_GT(ref.folders.size(), 1000u);
    expect_as_reference(dir, "admin", ref);
}

// Enough links that their statuses, read before the listing tells files
// from folders, are read on several threads too.
TEST_F(Browse, ManyLinksAgreeWithThePlainListing) {
    const std::string dir = "/share/Photos/links";
    RandomFolder folder(dir, kLetters, 13);
    folder.add_other_kinds();
    folder.add_files_and_folders(800);
    folder.add_links(1200);
    Reference ref = reference_listing(dir, [](const char *) { return true; });
    ASSERT_GT(ref.counted, 1500);
    expect_as_reference(dir, "admin", ref);
}

// Whether this process may start no thread: a user other than root allowed
// one process at most.
bool threads_refused() {
    struct rlimit one = {1, 1};
    // The limit does not bind root, hence the change of user. The group goes first, because after
    // setresuid the process may no longer change it.
    if (setrlimit(RLIMIT_NPROC, &one) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0)
        return false;
    pthread_t thread;
    // Tries it out: the running process already uses up the one allowed, so creation should fail.
    // A thread that does start is joined before the answer is given.
    if (pthread_create(
            &thread, nullptr, [](void *) -> void * { return nullptr; }, nullptr) != 0)
        return true;
    pthread_join(thread, nullptr);
    return false;
}

// A listing whose threads cannot start does their work itself.
TEST_F(Browse, ThreadsThatCannotStartLeaveTheirWorkToTheCaller) {
    const std::string dir = "/share/Photos/alone";
    RandomFolder folder(dir, kLetters, 3);
    folder.add_other_kinds();
    folder.add_files_and_folders(1000);
    folder.add_links(500);
    // Taken before the fork, while still the original user; the child only has to repeat the
    // listing.
    Reference ref = reference_listing(dir, [](const char *) { return true; });
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!threads_refused()) _exit(2);
        expect_as_reference(dir, "admin", ref);
        // Failures noted in the child stay in its copy of the test state, so the exit status
        // carries them to the parent. _exit also skips the fixture's destructor and the exit
        // handlers, which belong to the parent.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the child could still start threads";
}

TEST_F(Browse, BigShareLevelShowsOnlyTheUsersShares) {
    RandomFolder folder("/share", kLetters, 11);
    folder.add_other_kinds();
    folder.add_files_and_folders(3000);
    // Three special names: a link to a folder, which is shown as a share, a plain file, which the
    // list does not turn into a folder, and a name that does not exist.
    std::set<std::string> permitted = {"linked dir", "target file", "Missing"};
    for (const ImR_Page_Entry &e : reference_listing("/share", [](const char *) { return true; }).folders) {
        std::string name = e.name;
        // the permit list drops blanks around names
        if (name.front() != ' ' && name.back() != ' ' && permitted.size() < 200) permitted.insert(name);
    }
    std::string read;
    for (const std::string &share : permitted) read += (read.empty() ? "" : ", ") + share;
    // Replaces the permit file from the constructor, leaving a section for guest alone.
    write_file("/etc/config/ms_permit.conf", "[guest]\nread = " + read + "\n");
    auto shown = [&](const char *name) { return permitted.count(name) > 0; };
    Reference ref = reference_listing("/share", shown);
    // The bounds make sure that guest sees many shares but far from all, so both showing and
    // hiding are exercised.
    ASSERT_GT(ref.folders.size(), 100u);
    ASSERT_LT(ref.folders.size(), 500u);
    expect_as_reference("/share", "guest", ref);
}

TEST_F(Browse, NameOrderFollowsTheLocalesCollation) {
    const char *locales = "/tmp/imr-locales";
    fs::create_directories(locales);
    if (std::system("localedef -i en_US -f UTF-8 /tmp/imr-locales/en_US.UTF-8 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "localedef cannot make en_US.UTF-8";
    // Must be set before setlocale, which looks there for the locale just built.
    setenv("LOCPATH", locales, 1);
    ASSERT_TRUE(std::setlocale(LC_ALL, "en_US.UTF-8"));
    // In byte order 'B' (66) comes before 'a' (97), so this proves that the collation is in force.
    // The next check makes sure that distinct names can tie under it.
    ASSERT_LT(std::strcoll("a", "B"), 0) << "not byte order";
    ASSERT_EQ(std::strcoll("\xfe", "\xff"), 0) << "distinct names the collation holds equal";
    const std::string dir = "/share/Photos/collated";
    RandomFolder folder(dir, "aAbB ._-\xfe\xff", 5);
    folder.add_other_kinds();
    folder.add_files_and_folders(600);
    Reference ref = reference_listing(dir, [](const char *) { return true; });
    expect_as_reference(dir, "admin", ref);
    // The locale belongs to the whole process, so it is put back for the tests that follow.
    std::setlocale(LC_ALL, "C");
}

}  // namespace
