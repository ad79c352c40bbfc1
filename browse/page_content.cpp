// ImR_Get_Page_Content: one page of IMR_PAGE_ENTRIES entries of a folder, folders first.
//
// A folder of any size is read once into a FolderScan.  The directory's
// entry types tell files and folders apart, so only links and entries of
// unknown type are looked at before the page is chosen; sizes and times are
// read only where the order needs them (every file for sort type 1, every
// listed entry for 2) and for the page itself.  Many of them are read on
// threads of the call, each taking a slice of the entries.  The page is
// picked out with nth_element and partial_sort under a total order, the key
// and then the name order, which puts the same entries at the same places
// as sorting the whole listing stably after alphasort(3) does.
#include "browse/browse.h"
#include "browse/collation.h"
#include "browse/folder_scan.h"
#include "browse/slices.h"
#include "include/ImR.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

using imr::FolderEntry;
using imr::Kind;

constexpr size_t kPageSize = IMR_PAGE_ENTRIES;
constexpr size_t kPathSize = sizeof(ImR_Page_Content::path);

// alphasort's order where the locale's collation has no rules: glibc's
// strcoll is strcmp there, and names in a folder are unique.
struct ByBytes {
    bool operator()(const FolderEntry &a, const FolderEntry &b) const { return std::strcmp(a.name, b.name) < 0; }
};

// alphasort's order under a collation: names strcoll holds equal stay in
// directory order, as the stable sort behind scandir(3) leaves them.
struct ByCollation {
    bool operator()(const FolderEntry &a, const FolderEntry &b) const {
        int c = std::strcoll(a.name, b.name);
        return c < 0 || (c == 0 && a.order < b.order);
    }
};

// Greatest key first, equal keys in name order.
template <class Name>
struct GreatestFirst {
    int32_t FolderEntry::*key;
    Name name;
    bool operator()(const FolderEntry &a, const FolderEntry &b) const {
        return a.*key != b.*key ? a.*key > b.*key : name(a, b);
    }
};

// Reads the status of e through links; false when it cannot be read.
bool read_status(int dir_fd, FolderEntry *e) {
    struct stat st;
    if (fstatat(dir_fd, e->name, &st, 0) != 0) return false;
    e->size = static_cast<int32_t>(static_cast<uint32_t>(st.st_size));
    e->mtime = static_cast<int32_t>(st.st_mtime);
    e->known = true;
    e->type = IFTODT(st.st_mode);
    return true;
}

// Reads the status of every entry of [first, last) not yet known; false
// when one can no longer be read or is no longer of the type the
// directory gave.
bool read_statuses(int dir_fd, FolderEntry *first, FolderEntry *last) {
    for (FolderEntry *e = first; e != last; ++e) {
        unsigned char type = e->type;
        if (!e->known && (!read_status(dir_fd, e) || e->type != type)) return false;
    }
    return true;
}

// The listed folders, then right after them the listed files, of a
// classified scan.
struct Listing {
    FolderEntry *folders = nullptr, *files = nullptr;
    size_t folder_count = 0, file_count = 0, counted = 0;
};

// Whether the listing reads the status of e before it tells what e is:
// links, entries of unknown type and, when every is set, all entries.
bool status_first(const FolderEntry &e, bool every) { return every || e.type == DT_LNK || e.type == DT_UNKNOWN; }

// What the listing makes of one entry.
Kind kind_of(int dir_fd, FolderEntry *e, bool every, bool shares_level, const imr::Access &access) {
    e->known = false;
    if (status_first(*e, every) && !read_status(dir_fd, e)) return Kind::gone;
    if (e->type == DT_REG) return Kind::file;
    if (e->type == DT_DIR && (!shares_level || access.may_read(e->name))) return Kind::folder;
    return Kind::other;
}

// Moves the entries of kind to the front of [first, last) and returns
// where the rest begins.
FolderEntry *gather(FolderEntry *first, FolderEntry *last, Kind kind) {
    return std::partition(first, last, [kind](const FolderEntry &e) { return e.kind == kind; });
}

// Classifies every entry, on threads of their own when many statuses are
// read first, and moves the listed folders, then the listed files, to the
// front of entries.
Listing classify(int dir_fd, std::vector<FolderEntry> &entries, bool every, bool shares_level,
                 const imr::Access &access) {
    FolderEntry *begin = entries.data(), *end = begin + entries.size();
    auto classify_slice = [&](FolderEntry *first, FolderEntry *last) {
        for (FolderEntry *e = first; e != last; ++e) e->kind = kind_of(dir_fd, e, every, shares_level, access);
        return true;
    };
    auto stats = std::count_if(begin, end, [every](const FolderEntry &e) { return status_first(e, every); });
    imr::run_in_slices(classify_slice, begin, end, static_cast<size_t>(stats));
    auto counted = std::count_if(begin, end, [](const FolderEntry &e) { return e.kind != Kind::gone; });
    Listing l;
    l.counted = static_cast<size_t>(counted);
    l.folders = begin;
    l.files = gather(l.folders, end, Kind::folder);
    l.folder_count = static_cast<size_t>(l.files - l.folders);
    l.file_count = static_cast<size_t>(gather(l.files, end, Kind::file) - l.files);
    return l;
}

// The keys of a sort type (null: name order).  With one file or none
// nothing is sorted, the folders included.
using Keys = imr::SortKeys<FolderEntry>;

Keys keys_for(int sorttype, size_t file_count) {
    return file_count <= 1 ? Keys() : imr::sort_keys<FolderEntry>(sorttype);
}

// Reads the status of every entry the keys order by, those of the listed
// folders and files side by side, on threads of their own when there are
// many; false as read_statuses.
bool read_keyed_statuses(int dir_fd, const Listing &l, const Keys &keys) {
    FolderEntry *first = keys.folders ? l.folders : l.files, *last = keys.files ? l.files + l.file_count : l.files;
    auto read_slice = [dir_fd](FolderEntry *from, FolderEntry *to) { return read_statuses(dir_fd, from, to); };
    return imr::run_in_slices(read_slice, first, last, static_cast<size_t>(last - first));
}

// Ranks [lo, hi) of one part of the listing.
struct Span {
    size_t lo, hi;
};

// The ranks of the page that fall in the part [begin, begin + count) of
// the listing, counted from begin.
Span part_of_page(size_t first, size_t begin, size_t count) {
    size_t end = begin + count;
    return {std::clamp(first, begin, end) - begin, std::clamp(first + kPageSize, begin, end) - begin};
}

// Puts the entries of ranks [lo, hi) under less, in that order, at
// [first + lo, first + hi).
template <class Less>
void select_ranks(FolderEntry *first, size_t count, Span ranks, Less less) {
    if (ranks.lo >= ranks.hi) return;
    if (ranks.lo > 0) std::nth_element(first, first + ranks.lo, first + count, less);
    std::partial_sort(first + ranks.lo, first + ranks.hi, first + count, less);
}

template <class Name>
void select_part(FolderEntry *first, size_t count, Span ranks, int32_t FolderEntry::*key, Name name) {
    if (key)
        select_ranks(first, count, ranks, GreatestFirst<Name>{key, name});
    else
        select_ranks(first, count, ranks, name);
}

template <class Name>
void select_page(const Listing &l, const Keys &keys, Span folders, Span files, Name name) {
    select_part(l.folders, l.folder_count, folders, keys.folders, name);
    select_part(l.files, l.file_count, files, keys.files, name);
}

void copy_entry(const FolderEntry &from, int32_t kind, ImR_Page_Entry *to) {
    to->kind = kind;
    std::strncpy(to->name, from.name, sizeof to->name - 1);
    to->name[sizeof to->name - 1] = '\0';
    to->size = from.size;
    to->mtime = from.mtime;
}

size_t page_count(size_t counted) { return std::max<size_t>(1, (counted + kPageSize - 1) / kPageSize); }

// Fills rec from the listing with the chosen page in place.
void fill_record(const Listing &l, Span folders, Span files, ImR_Page_Content *rec) {
    int n = 0;
    for (size_t i = folders.lo; i < folders.hi; ++i) copy_entry(l.folders[i], IMR_ENTRY_FOLDER, &rec->entries[n++]);
    for (size_t i = files.lo; i < files.hi; ++i) copy_entry(l.files[i], IMR_ENTRY_FILE, &rec->entries[n++]);
    rec->entry_count = n;
    rec->file_count = static_cast<int32_t>(l.file_count);
    rec->folder_count = static_cast<int32_t>(l.folder_count);
    rec->page_count = static_cast<int32_t>(page_count(l.counted));
}

// Orders the page page_num of the listing under sorttype and fills rec;
// false, with rec untouched, when an entry's status can no longer be read.
bool make_page(int dir_fd, const Listing &l, int page_num, int sorttype, ImR_Page_Content *rec) {
    Keys keys = keys_for(sorttype, l.file_count);
    if (!read_keyed_statuses(dir_fd, l, keys)) return false;
    int pages = static_cast<int>(page_count(l.counted));
    size_t first = static_cast<size_t>(std::clamp(page_num, 1, pages) - 1) * kPageSize;
    Span folders = part_of_page(first, 0, l.folder_count), files = part_of_page(first, l.folder_count, l.file_count);
    if (imr::collates_by_bytes())
        select_page(l, keys, folders, files, ByBytes{});
    else
        select_page(l, keys, folders, files, ByCollation{});
    if (!read_statuses(dir_fd, l.folders + folders.lo, l.folders + folders.hi) ||
        !read_statuses(dir_fd, l.files + files.lo, l.files + files.hi))
        return false;
    fill_record(l, folders, files, rec);
    return true;
}

int list_folder(int dir_fd, const char *path, int page_num, int sorttype, const imr::Access &access,
                ImR_Page_Content *rec) {
    imr::FolderScan scan;
    if (!scan.read(dir_fd)) return -1;
    bool shares_level = ImR_Get_Dir_Depth(path) <= 1;
    // An entry that went away after the scan is taken as never there: the
    // second pass reads every status before it counts.
    for (bool every : {false, true})
        if (make_page(dir_fd, classify(dir_fd, scan.entries(), every, shares_level, access), page_num, sorttype, rec))
            return 0;
    return -1;
}

}  // namespace

extern "C" IMR_EXPORT int ImR_Get_Page_Content(const char *path, int page_num, int sorttype, const char *user,
                                               ImR_Page_Content *rec) {
    if (!path || !user || !rec || strnlen(path, kPathSize) >= kPathSize) return -1;
    imr::Access access = imr::access_for(user);
    rec->file_count = 0;
    rec->folder_count = 0;
    int dir_fd = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return -1;
    std::strcpy(rec->path, path);
    rec->page_num = page_num;
    rec->sorttype = sorttype;
    int result = access.admin || imr::user_may_list(path, access)
                     ? list_folder(dir_fd, path, page_num, sorttype, access, rec)
                     : -1;
    close(dir_fd);
    return result;
}
