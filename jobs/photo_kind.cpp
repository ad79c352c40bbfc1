/*
 * Sorts file names into photo kinds by extension and derives thumbnail names from them. The passes
 * and the C entry points share these rules, so a name built here must match the one later looked
 * up in the store. Only the currency test touches the file system; the rest works on text alone.
 */
#include "include/ImR.h"
#include "store/layout.h"
#include "jobs/jobs.h"

#include <fcntl.h>
#include <limits.h>
#include <strings.h>

#include <cstring>

namespace imr {

const char *extension_or_none(const char *name) {
    char *ext = nullptr;
    ImR_Get_File_Extension(name, &ext);
    return ext ? ext : "none";
}

PhotoKind photo_kind(const char *name) {
    static const struct {
        const char *ext;
        PhotoKind kind;
    } kKinds[] = {{".JPG", PhotoKind::kJpeg}, {".GIF", PhotoKind::kGif}, {".BMP", PhotoKind::kBmp}};
    const char *ext = extension_or_none(name);
    for (const auto &k : kKinds)
        if (strcasecmp(ext, k.ext) == 0) return k.kind;
    return PhotoKind::kNone;
}

PhotoKind walked_kind(const char *name) { return name[0] == '.' ? PhotoKind::kNone : photo_kind(name); }

std::string thumb_name(const char *name, PhotoKind kind) {
    return kind == PhotoKind::kBmp ? std::string(name) + ".JPG" : std::string(name);
}

// One check covers both sizes, the two prefixes being equally long. With a NAME_MAX of 255, a BMP
// name of 248 bytes fails: 4 + 248 + 4 = 256.
bool thumb_names_fit(const char *name, PhotoKind kind) {
    return std::strlen(kSmallThumb) + thumb_name(name, kind).size() <= NAME_MAX;
}

bool thumb_current(int thumbs_fd, const std::string &name, const struct stat &photo) {
    struct stat st;
    // The photo's ctime is compared because it also moves when a file is replaced by one with an
    // older mtime. Equal seconds count as current.
    return thumbs_fd >= 0 && fstatat(thumbs_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           st.st_size > 0 && st.st_mtime >= photo.st_ctime;
}

std::string join(const std::string &folder, const std::string &name) { return folder + "/" + name; }

std::string field_text(const char *field, size_t size) { return std::string(field, strnlen(field, size)); }

bool is_hidden_folder(const std::string &folder) {
    // "/a/.b" is hidden, but "/a/.b/" is not: its last component is empty.
    size_t slash = folder.rfind('/');
    std::string last = slash == std::string::npos ? folder : folder.substr(slash + 1);
    return !last.empty() && last[0] == '.';
}

}  // namespace imr

extern "C" IMR_EXPORT int ImR_Photo_Kind(const char *name) {
    static const struct {
        imr::PhotoKind kind;
        int code;
    } kCodes[] = {{imr::PhotoKind::kJpeg, IMR_PHOTO_JPEG},
                  {imr::PhotoKind::kGif, IMR_PHOTO_GIF},
                  {imr::PhotoKind::kBmp, IMR_PHOTO_BMP}};
    if (!name) return IMR_PHOTO_NONE;
    imr::PhotoKind kind = imr::photo_kind(name);
    for (const auto &c : kCodes)
        if (c.kind == kind) return c.code;
    return IMR_PHOTO_NONE;
}

extern "C" IMR_EXPORT int ImR_Thumb_Name(const char *name, char *buf, int size) {
    if (!name || !buf || size < 1) return -1;
    imr::PhotoKind kind = imr::photo_kind(name);
    if (kind == imr::PhotoKind::kNone) return -1;
    std::string thumb = imr::thumb_name(name, kind);
    // The NUL needs room too: "a.bmp" gives "a.bmp.JPG", which returns 9 and needs a size of 10.
    // On failure buf stays untouched.
    if (thumb.size() + 1 > static_cast<size_t>(size)) return -1;
    std::memcpy(buf, thumb.c_str(), thumb.size() + 1);
    return static_cast<int>(thumb.size());
}

extern "C" IMR_EXPORT int ImR_Is_Hidden_Folder(const char *folder) { return folder && imr::is_hidden_folder(folder); }
