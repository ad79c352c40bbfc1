/*
 * Builds a folder's entries in the wanted order and cuts one page out of them. Entries come either
 * from reading the directory or, for /share, from the library's own pages, which carry its
 * permission checks. Folders and files stay in separate lists while they are sorted and reversed,
 * and are joined only at the end, so folders lead in every order.
 */
#include "listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "exif.h"

namespace web {
namespace {

constexpr size_t kTakenRead = 4096;  // jhead reports the date among its first lines

struct Item {
    ImR_Page_Entry entry;
    int64_t key = 0;
};

ImR_Page_Entry entry_of(const std::string &name, int kind, const struct stat &st) {
    ImR_Page_Entry e = {};
    e.kind = kind;
    std::memcpy(e.name, name.c_str(), std::min(name.size(), sizeof e.name - 1));
    // Keeps the low 32 bits: 3 GiB is held as -1073741824, and the size sort compares that value.
    e.size = static_cast<int32_t>(static_cast<uint32_t>(st.st_size));
    e.mtime = static_cast<int32_t>(st.st_mtime);
    return e;
}

// The names of the folder open on fd but those beginning with '.', in byte
// order.
std::vector<std::string> names_in(int fd) {
    std::vector<std::string> names;
    // Opens the folder anew because closedir closes the descriptor it was given; the caller's
    // stays open, its read position untouched. A failed open makes fdopendir return null, and the
    // list is empty.
    DIR *dir = fdopendir(openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return names;
    while (const dirent *d = readdir(dir))
        if (d->d_name[0] != '.') names.emplace_back(d->d_name);
    closedir(dir);
    // This byte order is also the order in which the later stable sorts leave equal keys.
    std::sort(names.begin(), names.end());
    return names;
}

// The date the photo name was taken, from its side file in the store
// open on store; its file time without one.
int64_t taken_or_file_time(int store, const ImR_Page_Entry &e) {
    std::string side = std::string(e.name) + IMR_EXIF_SUFFIX;
    imr::OwnedFd fd(store >= 0 ? openat(store, side.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1);
    struct stat st;
    if (!fd.ok() || fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return e.mtime;
    int64_t taken = taken_time(imr::read_at(fd.get(), 0, kTakenRead));
    return taken >= 0 ? taken : e.mtime;
}

// Newest or largest first; equal keys keep their order.
void by_key(std::vector<Item> *items) {
    // Keys 5, 9, 5 for a, b, c give b, a, c.
    std::stable_sort(items->begin(), items->end(), [](const Item &a, const Item &b) { return a.key > b.key; });
}

void sort_items(std::vector<Item> *folders, std::vector<Item> *files, int sort, int store) {
    // the library sorts nothing, the folders neither, with fewer than two files
    bool sorted = sort == kSortTaken || (files->size() > 1 && (sort == IMR_SORT_SIZE || sort == IMR_SORT_MTIME));
    if (!sorted) return;
    for (Item &f : *files)
        f.key = sort == IMR_SORT_SIZE    ? f.entry.size
                : sort == IMR_SORT_MTIME ? f.entry.mtime
                                         : taken_or_file_time(store, f.entry);
    by_key(files);
    // By size, folders stay in name order; by either date they go by their file time, having no
    // date taken.
    if (sort == IMR_SORT_SIZE) return;
    for (Item &f : *folders) f.key = f.entry.mtime;
    by_key(folders);
}

Listing joined(std::vector<Item> &folders, std::vector<Item> &files, bool reverse) {
    if (reverse) {
        // Each group is turned round by itself, ties included: folders A, B and files c, d become
        // B, A, d, c.
        std::reverse(folders.begin(), folders.end());
        std::reverse(files.begin(), files.end());
    }
    Listing out;
    out.folders = static_cast<int>(folders.size());
    for (const auto *group : {&folders, &files})
        for (const Item &item : *group) out.entries.push_back(item.entry);
    return out;
}

}  // namespace

Listing list_folder(const Folder &folder, Order order) {
    std::vector<Item> folders, files;
    for (const std::string &name : names_in(folder.fd.get())) {
        struct stat st;
        // Flag 0 follows links, so a link to a photo counts as a file. A dangling link, or an
        // entry gone since the names were read, is skipped.
        if (fstatat(folder.fd.get(), name.c_str(), &st, 0) != 0) continue;
        if (S_ISDIR(st.st_mode)) folders.push_back({entry_of(name, IMR_ENTRY_FOLDER, st)});
        if (S_ISREG(st.st_mode)) files.push_back({entry_of(name, IMR_ENTRY_FILE, st)});
    }
    // Without a store the descriptor is not valid, and sorting by date taken falls back to file
    // times.
    imr::OwnedFd store(openat(folder.fd.get(), IMR_THUMB_DIR, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    sort_items(&folders, &files, order.sort, store.get());
    return joined(folders, files, order.reverse);
}

Listing list_shares(const std::string &user, const ImR_Page_Content &first, Order order) {
    // no photos at /share: its folders by date for the date taken
    int sort = order.sort == kSortTaken ? IMR_SORT_MTIME : order.sort;
    std::vector<Item> folders, files;
    // Only the page count of first is used; page 1 is fetched again, since first may be another
    // page or sort. A page the library refuses adds nothing. The entries arrive sorted, so just
    // the reversal remains to be done.
    for (int p = 1; p <= first.page_count; ++p) {
        Page page = list_page("/share", p, sort, user);
        for (int i = 0; page && i < std::clamp(page->entry_count, 0, IMR_PAGE_ENTRIES); ++i)
            (page->entries[i].kind == IMR_ENTRY_FOLDER ? folders : files).push_back({page->entries[i]});
    }
    return joined(folders, files, order.reverse);
}

Page page_of(const Listing &listing, const std::string &path, int page_num, Order order) {
    Page page = std::make_unique<ImR_Page_Content>();
    std::memset(page.get(), 0, sizeof *page);
    const size_t count = listing.entries.size();
    page->folder_count = listing.folders;
    page->file_count = static_cast<int32_t>(count) - listing.folders;
    // Rounds up, so one entry beyond a full page opens another, and an empty listing still has one
    // page.
    page->page_count = std::max(1, static_cast<int>((count + IMR_PAGE_ENTRIES - 1) / IMR_PAGE_ENTRIES));
    page->page_num = page_num;
    page->sorttype = order.sort;
    std::memcpy(page->path, path.c_str(), std::min(path.size(), sizeof page->path - 1));
    // Expects page_num to be 1 or more. Past the end the last page's entries are taken, while the
    // record keeps the number asked for.
    size_t start = static_cast<size_t>(std::min(page_num, page->page_count) - 1) * IMR_PAGE_ENTRIES;
    for (size_t i = start; i < count && i < start + IMR_PAGE_ENTRIES; ++i)
        page->entries[page->entry_count++] = listing.entries[i];
    return page;
}

Page page_in_order(const Folder &folder, Page first, int page_num, Order order, const std::string &user) {
    // An empty share means /share itself, tested first so that it is listed through the library in
    // every order. first must not be null here.
    if (folder.share.empty()) return page_of(list_shares(user, *first, order), folder.path, page_num, order);
    if (library_order(order)) return first;
    return page_of(list_folder(folder, order), folder.path, page_num, order);
}

// Entries count from 0 and pages from 1, so the entry at index IMR_PAGE_ENTRIES is the first of
// page 2.
int page_of_entry(size_t i) { return static_cast<int>(i / IMR_PAGE_ENTRIES) + 1; }

}  // namespace web
