// Removes the thumbnails and descriptions whose photo has left the folder.
// Entries are matched to photos by their names alone.
#include "include/ImR.h"
#include "jobs/jobs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace {

// Any kind of file or directory of that name counts, links followed.  The
// empty name is the folder itself.
bool present(const std::string &folder, const std::string &photo) {
    struct stat st;
    return stat(imr::join(folder, photo).c_str(), &st) == 0;
}

// A thumbnail named ".@NAME.JPG" (a BMP photo's, say) belongs to NAME: the
// name without its first two and last four characters.  Six characters or
// fewer leave nothing, which names the folder and so keeps the entry.
bool names_by_suffix(const char *entry) { return std::strstr(entry, ".@") && std::strstr(entry, ".JPG"); }

std::string suffix_photo(const std::string &entry) {
    return entry.size() <= 6 ? std::string() : entry.substr(2, entry.size() - 6);
}

bool orphan_thumb(const std::string &folder, const char *entry) {
    if (entry[0] != '.' && !present(folder, entry)) return true;
    return names_by_suffix(entry) && !present(folder, suffix_photo(entry));
}

bool orphan_desc(const std::string &folder, const char *entry) {
    return entry[0] != '.' && !present(folder, entry);
}

// Removes each entry of folder/store that orphan() picks; a file or an
// empty directory goes, a failed removal is passed over.
void sweep(const std::string &folder, const char *store, bool (*orphan)(const std::string &, const char *)) {
    std::string dir_path = folder + "/" + store + "/";
    DIR *dir = opendir(dir_path.c_str());
    if (!dir) return;
    while (const dirent *entry = readdir(dir))
        if (orphan(folder, entry->d_name)) std::remove((dir_path + entry->d_name).c_str());
    closedir(dir);
}

}  // namespace

extern "C" IMR_EXPORT void ImR_Clean_Useless_Thumb(const char *folder) {
    if (!folder) return;
    sweep(folder, ".@__thumb", orphan_thumb);
    sweep(folder, ".@__desc", orphan_desc);
}
