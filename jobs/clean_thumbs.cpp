// Removes the thumbnails and descriptions whose photo has left the folder.
// Entries are matched to photos by their names alone.
#include "include/ImR.h"
#include "jobs/jobs.h"
#include "store/dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Any kind of file or directory of that name counts, links followed.  The
// empty name is the folder itself.
bool present(int folder_fd, const std::string &photo) {
    struct stat st;
    return fstatat(folder_fd, photo.empty() ? "." : photo.c_str(), &st, 0) == 0;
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
    imr::PhotoKind kind = imr::walked_kind(photo.c_str());
    return kind != imr::PhotoKind::kNone && imr::thumb_name(photo.c_str(), kind) == thumb;
}

// The photos whose thumbnail (s100 or s800 and the thumbnail name) or EXIF
// side file (photo name and ".exif") could be called entry.
std::vector<std::string> store_owners(const std::string &entry) {
    std::vector<std::string> owners;
    const size_t exif = std::strlen(imr::kExifSuffix), prefix = std::strlen(imr::kSmallThumb);
    if (ends_with(entry, imr::kExifSuffix)) {
        std::string photo = entry.substr(0, entry.size() - exif);
        if (imr::photo_kind(photo.c_str()) == imr::PhotoKind::kJpeg) owners.push_back(photo);
    }
    if (entry.compare(0, prefix, imr::kSmallThumb) != 0 && entry.compare(0, prefix, imr::kLargeThumb) != 0)
        return owners;
    // the thumbnail name is the photo name, or for a BMP photo the photo
    // name and ".JPG"
    std::string thumb = entry.substr(prefix);
    for (const std::string &photo : {thumb, thumb.substr(0, thumb.size() - std::min<size_t>(4, thumb.size()))})
        if (thumbnail_of(photo, thumb)) owners.push_back(photo);
    return owners;
}

// An entry the store made for a photo that is still there.
bool kept_for_photo(int folder_fd, const char *entry) {
    for (const std::string &photo : store_owners(entry))
        if (present(folder_fd, photo)) return true;
    return false;
}

bool orphan_thumb(int folder_fd, const char *entry) {
    if (kept_for_photo(folder_fd, entry)) return false;
    if (entry[0] != '.' && !present(folder_fd, entry)) return true;
    return names_by_suffix(entry) && !present(folder_fd, suffix_photo(entry));
}

bool orphan_desc(int folder_fd, const char *entry) { return entry[0] != '.' && !present(folder_fd, entry); }

// Removes each entry of the folder's store that orphan() picks; a file or
// an empty directory goes, a failed removal is passed over.  The store is
// opened without following a link, so nothing outside the folder goes.
void sweep(int folder_fd, const char *store, bool (*orphan)(int, const char *)) {
    imr::Fd store_fd(openat(folder_fd, store, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    DIR *dir = imr::dir_stream(store_fd.get());
    if (!dir) return;
    while (const dirent *entry = readdir(dir)) {
        if (!orphan(folder_fd, entry->d_name)) continue;
        if (unlinkat(dirfd(dir), entry->d_name, 0) != 0 && errno == EISDIR)
            unlinkat(dirfd(dir), entry->d_name, AT_REMOVEDIR);
    }
    closedir(dir);
}

}  // namespace

extern "C" IMR_EXPORT void ImR_Clean_Useless_Thumb(const char *folder) {
    if (!folder) return;
    imr::Fd dir = imr::open_folder(folder);
    if (!dir.ok()) return;
    sweep(dir.get(), imr::kThumbDir, orphan_thumb);
    sweep(dir.get(), imr::kDescDir, orphan_desc);
}
