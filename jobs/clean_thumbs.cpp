// Removes the thumbnails and descriptions whose photo has left the folder.
// Entries are matched to photos by their names alone.
#include "include/ImR.h"
#include "jobs/jobs.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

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

bool ends_with(const std::string &text, const std::string &end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Whether a pass gives the photo (a name it builds: not hidden, of a photo
// kind) the thumbnail name thumb.
bool thumbnail_of(const std::string &photo, const std::string &thumb) {
    imr::PhotoKind kind = imr::photo_kind(photo.c_str());
    return !photo.empty() && photo[0] != '.' && kind != imr::PhotoKind::kNone &&
           imr::thumb_name(photo.c_str(), kind) == thumb;
}

// The photos whose thumbnail (s100 or s800 and the thumbnail name) or EXIF
// side file (photo name and ".exif") could be called entry.
std::vector<std::string> store_owners(const std::string &entry) {
    std::vector<std::string> owners;
    if (ends_with(entry, ".exif")) {
        std::string photo = entry.substr(0, entry.size() - 5);
        if (imr::photo_kind(photo.c_str()) == imr::PhotoKind::kJpeg) owners.push_back(photo);
    }
    if (entry.compare(0, 4, "s100") != 0 && entry.compare(0, 4, "s800") != 0) return owners;
    // the thumbnail name is the photo name, or for a BMP photo the photo
    // name and ".JPG"
    std::string thumb = entry.substr(4);
    for (const std::string &photo : {thumb, thumb.substr(0, thumb.size() - std::min<size_t>(4, thumb.size()))})
        if (thumbnail_of(photo, thumb)) owners.push_back(photo);
    return owners;
}

// An entry the store made for a photo that is still there.
bool kept_for_photo(const std::string &folder, const char *entry) {
    for (const std::string &photo : store_owners(entry))
        if (present(folder, photo)) return true;
    return false;
}

bool orphan_thumb(const std::string &folder, const char *entry) {
    if (kept_for_photo(folder, entry)) return false;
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
