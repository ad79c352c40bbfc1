// The fast pass (ImR_Generate_Thumb_Jobs) with the real tools: the page's
// small thumbnails land first, and every photo ends as check_thumb's pass
// (ImR_Generate_Thumb_Page) leaves it, told by what the thumbnails are.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <memory>
#include <filesystem>
#include <map>

#include "include/ImR.h"
#include "tests/support/images.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using images::Size;

constexpr const char *kDir = "/share/Photos/Album";
constexpr const char *kCount = "/share/Photos/Album/.count_down_number.pt";
constexpr const char *kEventLog = "/var/log/nas_event.log";

std::string at(const std::string &name) { return std::string(kDir) + "/" + name; }
std::string thumb(const char *size, const std::string &name) { return at(".@__thumb/s" + std::string(size) + name); }

class FastPass : public sandbox::Test {
  protected:
    FastPass() {
        sandbox::install_real_tools();
        sandbox::configure_default_share();
        sandbox::make_dirs(kDir);
    }
};

std::unique_ptr<ImR_Page_Content> page_of(const std::vector<std::string> &names) {
    auto page = std::make_unique<ImR_Page_Content>();
    *page = {};
    std::snprintf(page->path, sizeof page->path, "%s", kDir);
    page->page_num = 1;
    for (const std::string &name : names) {
        ImR_Page_Entry &entry = page->entries[page->entry_count++];
        entry.kind = IMR_ENTRY_FILE;
        std::snprintf(entry.name, sizeof entry.name, "%s", name.c_str());
    }
    return page;
}

// What a pass printed and returned, and the events it logged.
struct PassRun {
    int result;
    std::string out;
    std::vector<std::string> events;
};

PassRun run(const std::function<int()> &pass) {
    sandbox::write_file(kEventLog, "");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int result = pass();
    PassRun r{result, testing::internal::GetCapturedStdout(), {}};
    testing::internal::GetCapturedStderr();
    r.events = sandbox::events();
    return r;
}

PassRun exact_pass(const ImR_Page_Content &page) {
    volatile int stop = 0;
    return run([&] { return ImR_Generate_Thumb_Page(&page, &stop, 0); });
}

PassRun fast_pass(const ImR_Page_Content &page, int jobs) {
    volatile int stop = 0;
    return run([&] { return ImR_Generate_Thumb_Jobs(&page, &stop, 0, jobs, IMR_PASS_PAGE | IMR_PASS_FOLDER); });
}

// A file of the store as a reader sees it.
struct Seen {
    std::string format;
    Size size;
    unsigned mode;
    bool photo_time;  // the photo's modification time
    bool operator==(const Seen &o) const {
        return format == o.format && size == o.size && mode == o.mode && photo_time == o.photo_time;
    }
};

std::ostream &operator<<(std::ostream &os, const Seen &s) {
    return os << s.format << " " << s.size.width << "x" << s.size.height << " mode " << std::oct << s.mode << std::dec
              << (s.photo_time ? " photo's time" : "");
}

bool same_mtime(const struct stat &a, const std::string &path) {
    struct stat b = {};
    return stat(path.c_str(), &b) == 0 && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The photo of a thumbnail or side file of the store: a BMP's thumbnails
// carry ".JPG" behind its name.
std::string photo_of(const std::string &name) {
    std::string photo = name.rfind(".exif") == name.size() - 5 ? name.substr(0, name.size() - 5) : name.substr(4);
    return sandbox::exists(at(photo)) ? at(photo) : at(photo.substr(0, photo.size() - 4));
}

std::map<std::string, Seen> store() {
    std::map<std::string, Seen> seen;
    for (const std::string &name : sandbox::names_in(at(".@__thumb"))) {
        std::string path = at(".@__thumb/" + name);
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        bool picture = name.rfind(".exif") != name.size() - 5;
        seen[name] = {picture ? images::format_of(path) : "text", picture ? images::size_of(path) : Size{},
                      static_cast<unsigned>(st.st_mode & 07777), picture && same_mtime(st, photo_of(name))};
    }
    return seen;
}

// The pass's own lines of out, the engines' start lines (of temp names,
// a size at a time) left out; sorted when builders at once print them in
// any order.
std::vector<std::string> lines_of(const std::string &out, bool sorted) {
    std::vector<std::string> lines;
    for (size_t start = 0, end; start < out.size(); start = end + 1) {
        end = std::min(out.find('\n', start), out.size());
        if (out.compare(start, 2, "\t\t") != 0) lines.push_back(out.substr(start, end - start));
    }
    if (sorted) std::sort(lines.begin(), lines.end());
    return lines;
}

// The time a thumbnail was put in place: renamed into the store and then
// given its mode.
struct timespec placed(const std::string &path) {
    struct stat st = {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_ctim;
}

bool before(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

size_t count_of(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

TEST_F(FastPass, PageSmallThumbnailsThenItsLargeOnesThenTheRest) {
    const std::vector<std::string> page_photos = {"a1.jpg", "a2.jpg", "a3.jpg", "a4.jpg"};
    const std::vector<std::string> others = {"b1.jpg", "b2.jpg", "b3.jpg"};
    for (int jobs : {1, 3}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        fs::remove_all(at(".@__thumb"));
        for (const auto *names : {&page_photos, &others})
            for (const std::string &name : *names) images::make_marked(at(name), 1200, 900);
        sandbox::write_file(kCount, "7");
        auto page = page_of(page_photos);
        PassRun r = fast_pass(*page, jobs);
        EXPECT_EQ(r.result, 7);
        EXPECT_FALSE(sandbox::exists(kCount));
        struct timespec last_small = {}, first_large = {LONG_MAX, 0}, last_large = {}, first_other = {LONG_MAX, 0};
        for (const std::string &name : page_photos) {
            if (before(last_small, placed(thumb("100", name)))) last_small = placed(thumb("100", name));
            if (before(placed(thumb("800", name)), first_large)) first_large = placed(thumb("800", name));
            if (before(last_large, placed(thumb("800", name)))) last_large = placed(thumb("800", name));
        }
        for (const std::string &name : others)
            for (const char *size : {"100", "800"})
                if (before(placed(thumb(size, name)), first_other)) first_other = placed(thumb(size, name));
        // one builder finishes each piece before it takes the next; several
        // take them in that order, and no builder waits for another's
        // piece but for a photo's s100 before its s800
        if (jobs == 1) {
            EXPECT_TRUE(before(last_small, first_large)) << "every s100 of the page before any of its s800";
            EXPECT_TRUE(before(last_large, first_other)) << "the page before the rest of the folder";
        }
        for (const char *size : {"[100]\n", "[800]\n"})
            EXPECT_EQ(count_of(r.out, size), 7u) << "each photo built once, " << size;
        EXPECT_EQ(images::size_of(thumb("800", "b2.jpg")), (Size{800, 600}));
        EXPECT_EQ(images::size_of(thumb("100", "b2.jpg")), (Size{100, 75}));
    }
}

// A builder that finds nothing of the page to take while its last s100 is
// made takes the rest of the folder meanwhile.
TEST_F(FastPass, RestOfTheFolderGoesOnWhileThePageFinishes) {
    images::make_marked(at("big.jpg"), 6000, 4000);
    const std::vector<std::string> others = {"c1.jpg", "c2.jpg", "c3.jpg", "c4.jpg", "c5.jpg", "c6.jpg"};
    for (const std::string &name : others) images::make_marked(at(name), 200, 150);
    auto page = page_of({"big.jpg"});
    PassRun r = fast_pass(*page, 4);
    EXPECT_EQ(r.result, 7);
    struct timespec first_other = {LONG_MAX, 0};
    for (const std::string &name : others)
        if (before(placed(thumb("800", name)), first_other)) first_other = placed(thumb("800", name));
    EXPECT_TRUE(before(first_other, placed(thumb("100", "big.jpg"))))
        << "the other builders did not wait for the page's one photo";
}

// Photos of every kind on the page and off it, upright or turned, grey
// or CMYK, a small one, a broken one and one too large: the same files, modes, time
// stamps, lines and events as check_thumb's pass, with one builder or
// several.
TEST_F(FastPass, SameResultsAsTheExactPass) {
    images::make_marked(at("land.jpg"), 1600, 1200);
    images::make_marked(at("turned.jpg"), 1600, 1200);
    images::set_orientation(at("turned.jpg"), 6);
    images::make_marked(at("tiny.jpg"), 80, 60);
    images::make_marked(at("anim.gif"), 300, 200, "GIF");
    images::make_marked(at("scan.bmp"), 640, 480, "BMP");
    images::make_marked(at("off6.jpg"), 900, 1200);
    images::set_orientation(at("off6.jpg"), 8);
    images::make_marked(at("off.gif"), 1000, 500, "GIF");
    images::make_marked(at("off.bmp"), 500, 1000, "BMP");
    images::make_in_colour_space(at("grey.jpg"), 1200, 900, "Gray");
    images::make_in_colour_space(at("cmyk off.jpg"), 1200, 900, "CMYK");
    sandbox::write_file(at("broken.jpg"), "no picture at all");
    sandbox::write_file(at("broken off.jpg"), "no picture either");
    sandbox::write_file(at("huge.jpg"), "");
    fs::resize_file(at("huge.jpg"), 0x2000001);
    auto page =
        page_of({"land.jpg", "turned.jpg", "tiny.jpg", "anim.gif", "scan.bmp", "grey.jpg", "broken.jpg", "huge.jpg"});

    PassRun exact = exact_pass(*page);
    std::map<std::string, Seen> exact_store = store();
    const std::vector<std::string> placeholders = {"s100broken.jpg", "s800broken off.jpg", "s100huge.jpg",
                                                   "s800huge.jpg"};
    std::map<std::string, std::string> exact_bytes;
    for (const std::string &name : placeholders) exact_bytes[name] = sandbox::read_file(at(".@__thumb/" + name));
    EXPECT_EQ(exact.result, 13);
    EXPECT_EQ(exact.events.size(), 2u) << "one a broken photo";
    std::sort(exact.events.begin(), exact.events.end());
    for (int jobs : {1, 2}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        fs::remove_all(at(".@__thumb"));
        PassRun fast = fast_pass(*page, jobs);
        EXPECT_EQ(fast.result, exact.result);
        EXPECT_EQ(store(), exact_store);
        for (const std::string &name : placeholders)
            EXPECT_EQ(sandbox::read_file(at(".@__thumb/" + name)), exact_bytes[name]) << name;
        EXPECT_EQ(lines_of(fast.out, jobs > 1), lines_of(exact.out, jobs > 1));
        std::sort(fast.events.begin(), fast.events.end());
        EXPECT_EQ(fast.events, exact.events);
    }
    EXPECT_EQ(images::red_corner(thumb("100", "turned.jpg")), "top-right");
    EXPECT_EQ(images::red_corner(thumb("800", "off6.jpg")), "bottom-left");
    EXPECT_TRUE(fs::is_empty("/share/VOL1/.@__thumb_tmp"));
}

// A JPEG's tools read the photo that was opened and checked, not its name:
// jhead, the first of them, puts a link to another picture in the photo's
// place, and both thumbnails and the side file are still the photo's.  No
// copy of the photo is made for them.
TEST_F(FastPass, ToolsReadThePhotoOpenedNotItsName) {
    images::make_marked(at("a.jpg"), 1200, 900);
    images::make_marked("/etc/other.jpg", 600, 1200);
    fs::rename("/usr/local/sbin/jhead", "/usr/local/sbin/jhead.kit");
    sandbox::write_file("/usr/local/sbin/jhead", std::string("#!/bin/sh\nls /share/.@__thumb_tmp > /tmp/temp-area\n") +
                                                     "mv '" + at("a.jpg") + "' '" + at("a.moved") +
                                                     "' && ln -s /etc/other.jpg '" + at("a.jpg") +
                                                     "'\nexec /usr/local/sbin/jhead.kit \"$@\"\n");
    chmod("/usr/local/sbin/jhead", 0755);
    auto page = page_of({});  // the folder's part, both sizes at once
    PassRun r = fast_pass(*page, 1);
    EXPECT_EQ(r.result, 1);
    ASSERT_TRUE(fs::is_symlink(at("a.jpg"))) << "jhead ran and swapped the name";
    EXPECT_EQ(images::size_of(thumb("800", "a.jpg")), (Size{800, 600}));
    EXPECT_EQ(images::size_of(thumb("100", "a.jpg")), (Size{100, 75}));
    EXPECT_EQ(images::red_corner(thumb("800", "a.jpg")), "top-left");
    std::string exif = sandbox::read_file(at(".@__thumb/a.jpg.exif"));
    EXPECT_NE(exif.find("Resolution   : 1200 x 900\n"), std::string::npos) << exif;
    EXPECT_NE(exif.find("File name    : /share/.@__thumb_tmp/a.jpg\n"), std::string::npos) << exif;
    EXPECT_EQ(sandbox::read_file("/tmp/temp-area").find("old-"), std::string::npos) << "a copy of the photo";
}

// A photo grown after its size was checked, past the limit (here to a
// sparse 48 MiB that costs its owner nothing) by jhead, the first of its
// tools: what root copies of it into the temp area and the store is the
// photo as it was checked, or the placeholder; never the grown file.
TEST_F(FastPass, PhotoGrownAfterItsCheckIsNotCopiedGrown) {
    images::make_marked(at("tiny.jpg"), 80, 60);  // both thumbnails are copies of it
    const std::string checked = sandbox::read_file(at("tiny.jpg"));
    fs::rename("/usr/local/sbin/jhead", "/usr/local/sbin/jhead.kit");
    sandbox::write_file("/usr/local/sbin/jhead",
                        "#!/bin/sh\ntruncate -s 48M '" + at("tiny.jpg") + "'\nexec /usr/local/sbin/jhead.kit \"$@\"\n");
    chmod("/usr/local/sbin/jhead", 0755);
    auto page = page_of({});
    PassRun r = fast_pass(*page, 1);
    EXPECT_EQ(r.result, 1);
    ASSERT_EQ(fs::file_size(at("tiny.jpg")), 48u << 20) << "jhead ran and grew the photo";
    for (const auto &[size, placeholder] : {std::pair{"100", sandbox::kPic100}, std::pair{"800", sandbox::kPic800}}) {
        ASSERT_LT(fs::file_size(thumb(size, "tiny.jpg")), 1u << 20) << "s" << size << " holds the grown file";
        const std::string made = sandbox::read_file(thumb(size, "tiny.jpg"));
        EXPECT_TRUE(made == checked || made == sandbox::read_file(placeholder)) << "s" << size;
    }
}

}  // namespace
