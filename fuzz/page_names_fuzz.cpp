// The folder listing on a scratch folder made from the input.  The first
// byte is the page (signed), the second the sort type (0 to 3, in its low
// bits) and, in its high bit, whether 300 more files are added, enough for
// the listing to read statuses on threads; the rest is names, one a line,
// at most 64: a name ending in '/' is made a folder,
// "NAME>TARGET" a symbolic link to TARGET, any other a file whose size and
// time follow from its place, so that sizes and times repeat.  The folder
// lies under $TMPDIR (or /tmp) and is emptied after each input.
//
// The page must hold only names of the folder that do not begin with '.',
// in the listing's order for sort type 0, and the counts must add up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "include/ImR.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxNames = 64;
constexpr size_t kFillers = 300;
constexpr size_t kPage = 18;

std::string scratch_folder() {
    const char *tmp = std::getenv("TMPDIR");
    static const std::string folder =
        std::string(tmp && *tmp ? tmp : "/tmp") + "/imr-fuzz-names-" + std::to_string(getpid());
    return folder;
}

void remove_scratch_folder() {
    std::error_code ignored;
    fs::remove_all(scratch_folder(), ignored);
}

// What was made of the input.
struct Made {
    std::set<std::string> visible;  // names not beginning with '.'
    size_t folders = 0, files = 0;
    bool links = false;  // a link may point anywhere, or nowhere
};

// A name as a folder can hold it: no '/' or NUL, at most 255 bytes.
std::string usable(std::string name) {
    std::replace(name.begin(), name.end(), '/', '_');
    std::replace(name.begin(), name.end(), '\0', '_');
    return name.substr(0, 255);
}

void make_file(const std::string &path, size_t place) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (ftruncate(fd, static_cast<off_t>(place % 5 * 1000)) != 0) std::abort();
    close(fd);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(1000000 + place % 3), 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Makes one entry of the line; false when the folder cannot hold it.
bool make_entry(const std::string &line, size_t place, Made *made) {
    const std::string folder = scratch_folder() + "/";
    size_t arrow = line.find('>');
    bool is_folder = arrow == std::string::npos && !line.empty() && line.back() == '/';
    std::string name = usable(line.substr(0, arrow != std::string::npos ? arrow : line.size() - is_folder));
    if (name.empty() || name == "." || name == ".." || made->visible.count(name)) return false;
    if (arrow != std::string::npos) {
        std::string target = line.substr(arrow + 1);
        target.erase(std::find(target.begin(), target.end(), '\0'), target.end());
        if (symlink(target.c_str(), (folder + name).c_str()) != 0) return false;
        made->links = true;
    } else if (is_folder) {
        if (mkdir((folder + name).c_str(), 0755) != 0) return false;
        made->folders += name[0] != '.';
    } else {
        make_file(folder + name, place);
        made->files += name[0] != '.';
    }
    if (name[0] != '.') made->visible.insert(name);
    return true;
}

Made make_folder(const uint8_t *data, size_t size, bool fill) {
    Made made;
    for (size_t i = 0; fill && i < kFillers; i++) make_entry("filler " + std::to_string(i), i, &made);
    std::string text(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    for (size_t place = 0; place < kMaxNames && start < text.size(); place++) {
        size_t end = std::min(text.find('\n', start), text.size());
        make_entry(text.substr(start, end - start), place, &made);
        start = end + 1;
    }
    return made;
}

void empty_folder() {
    for (const fs::directory_entry &entry : fs::directory_iterator(scratch_folder())) fs::remove_all(entry.path());
}

[[noreturn]] void fault(const char *what) {
    std::fprintf(stderr, "page listing: %s\n", what);
    std::abort();
}

void check_entries(const ImR_Page_Content &page, int sorttype, const Made &made) {
    for (int i = 0; i < page.entry_count; i++) {
        const ImR_Page_Entry &e = page.entries[i];
        if (!std::memchr(e.name, '\0', sizeof e.name)) fault("a name without its NUL");
        if (!made.visible.count(e.name)) fault("a name the folder does not show");
        if (e.kind != 0 && e.kind != 1) fault("an entry neither folder nor file");
        if (i == 0) continue;
        const ImR_Page_Entry &before = page.entries[i - 1];
        if (before.kind > e.kind) fault("a folder after a file");
        bool by_name = sorttype != 1 && sorttype != 2;
        if (by_name && before.kind == e.kind && std::strcmp(before.name, e.name) >= 0) fault("names out of order");
    }
}

void check_counts(const ImR_Page_Content &page, int page_num, const Made &made) {
    if (page.entry_count < 0 || page.entry_count > static_cast<int>(kPage)) fault("entry count out of range");
    if (page.page_count < 1) fault("no page");
    size_t listed = static_cast<size_t>(page.folder_count) + static_cast<size_t>(page.file_count);
    if (listed > made.visible.size()) fault("more entries than the folder shows");
    if (made.links) return;
    if (static_cast<size_t>(page.folder_count) != made.folders || static_cast<size_t>(page.file_count) != made.files)
        fault("folder or file count wrong");
    size_t pages = std::max<size_t>(1, (listed + kPage - 1) / kPage);
    if (static_cast<size_t>(page.page_count) != pages) fault("page count wrong");
    size_t first = static_cast<size_t>(std::clamp(page_num, 1, static_cast<int>(pages)) - 1) * kPage;
    if (static_cast<size_t>(page.entry_count) != std::min(kPage, listed - first)) fault("page holds the wrong count");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    remove_scratch_folder();
    if (!fs::create_directories(scratch_folder())) std::abort();
    std::atexit(remove_scratch_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const int page_num = static_cast<int8_t>(data[0]);
    const int sorttype = data[1] & 3;
    Made made = make_folder(data + 2, size - 2, data[1] & 0x80);
    auto page = std::make_unique<ImR_Page_Content>();
    if (ImR_Get_Page_Content(scratch_folder().c_str(), page_num, sorttype, "admin", page.get()) != 0)
        fault("the folder cannot be listed");
    check_counts(*page, page_num, made);
    check_entries(*page, sorttype, made);
    empty_folder();
    return 0;
}
