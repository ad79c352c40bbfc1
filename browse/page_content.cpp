// ImR_Get_Page_Content: one page of 18 entries of a folder, folders first.
//
// The scan keeps each listed entry as a dirent name with its size and time
// and copies only the page's entries into the record, so a listing of a
// large folder moves no more than it shows.
#include "browse/browse.h"
#include "include/ImR.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kPageSize = 18;
constexpr int kMostCounted = 2047;
constexpr size_t kPathSize = sizeof(ImR_Page_Content::path);

struct Listed {
    const char *name;  // in the scan's dirent
    int32_t size;
    int32_t mtime;
};

// The folder scan in name order, released with the object.
class Scan {
  public:
    Scan(int dir_fd) : count_(scandirat(dir_fd, ".", &list_, nullptr, alphasort)) {}
    ~Scan() {
        for (int i = 0; i < count_; ++i) std::free(list_[i]);
        std::free(list_);
    }
    Scan(const Scan &) = delete;
    Scan &operator=(const Scan &) = delete;
    int count() const { return count_; }
    const char *name(int i) const { return list_[i]->d_name; }

  private:
    struct dirent **list_ = nullptr;
    int count_;
};

struct Listing {
    std::vector<Listed> files, folders;
    int counted = 0;
};

Listed listed(const char *name, const struct stat &st) {
    return {name, static_cast<int32_t>(static_cast<uint32_t>(st.st_size)), static_cast<int32_t>(st.st_mtime)};
}

// Files and the folders the user may see; false when the folder holds more
// than 2047 counted entries and the scan goes on past them.
bool list_entries(int dir_fd, const Scan &scan, bool shares_level, const imr::Access &access, Listing *out) {
    for (int i = 0; i < scan.count(); ++i) {
        const char *name = scan.name(i);
        struct stat st;
        if (name[0] == '.' || fstatat(dir_fd, name, &st, 0) != 0) continue;
        if (S_ISDIR(st.st_mode) && (!shares_level || access.may_read(name)))
            out->folders.push_back(listed(name, st));
        else if (S_ISREG(st.st_mode))
            out->files.push_back(listed(name, st));
        ++out->counted;
        if (i + 1 < scan.count() && out->counted > kMostCounted) return false;
    }
    return true;
}

// The same order as myfilesort gives the record's entries; with one file
// or none nothing is sorted, the folders included.
void sort_listing(int sorttype, Listing *l) {
    if (l->files.size() <= 1) return;
    imr::sort_by_type(sorttype, l->files.data(), static_cast<int>(l->files.size()), l->folders.data(),
                      static_cast<int>(l->folders.size()));
}

void copy_entry(const Listed &from, int32_t kind, ImR_Page_Entry *to) {
    to->kind = kind;
    std::strncpy(to->name, from.name, sizeof to->name - 1);
    to->name[sizeof to->name - 1] = '\0';
    to->size = from.size;
    to->mtime = from.mtime;
}

// The page p (from 1) of folders then files into rec.
void fill_page(const Listing &l, int page, ImR_Page_Content *rec) {
    size_t folders = l.folders.size(), total = folders + l.files.size();
    size_t first = static_cast<size_t>(page - 1) * kPageSize;
    int n = 0;
    for (size_t at = first; at < total && n < kPageSize; ++at, ++n) {
        if (at < folders)
            copy_entry(l.folders[at], 0, &rec->entries[n]);
        else
            copy_entry(l.files[at - folders], 1, &rec->entries[n]);
    }
    rec->entry_count = n;
}

int page_count(int counted) { return counted <= kPageSize ? 1 : (counted + kPageSize - 1) / kPageSize; }

int list_folder(int dir_fd, const char *path, int page_num, int sorttype, const imr::Access &access,
                ImR_Page_Content *rec) {
    Scan scan(dir_fd);
    if (scan.count() < 0) return -1;
    Listing listing;
    listing.files.reserve(static_cast<size_t>(scan.count()));
    listing.folders.reserve(static_cast<size_t>(scan.count()));
    if (!list_entries(dir_fd, scan, ImR_Get_Dir_Depth(path) <= 1, access, &listing)) return -1;
    rec->file_count = static_cast<int32_t>(listing.files.size());
    rec->folder_count = static_cast<int32_t>(listing.folders.size());
    sort_listing(sorttype, &listing);
    rec->page_count = page_count(listing.counted);
    fill_page(listing, std::max(1, std::min(page_num, static_cast<int>(rec->page_count))), rec);
    return 0;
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
