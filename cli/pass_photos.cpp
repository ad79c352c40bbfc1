// What a folder pass did to each photo, told by the thumbnails' stamps.
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "ImR.h"
#include "shared.h"

namespace imr {
namespace {

// The name the photo's thumbnails carry after s100/s800, as the library
// names them, even one too long for the file system (the pass then fails
// the photo); false when name is no photo.
bool thumb_name(const std::string &name, std::string *thumb) {
    char buf[PATH_MAX];
    if (ImR_Thumb_Name(name.c_str(), buf, sizeof buf) < 0) return false;
    *thumb = buf;
    return true;
}

bool same_content(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0 || sa.st_size != sb.st_size) return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    return std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(fb), std::istreambuf_iterator<char>());
}

}  // namespace

bool is_placeholder(const std::string &path) {
    static const char *const kPictures[] = {"/home/httpd/v3_menu/pic/s100photo.png",
                                            "/home/httpd/v3_menu/pic/s800photo.png",
                                            "/home/httpd/v3_menu/pic/defaultphoto.png"};
    for (const char *picture : kPictures)
        if (same_content(path, picture)) return true;
    return false;
}

bool PassPhotos::Stamp::operator==(const Stamp &o) const {
    return present == o.present && ino == o.ino && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
}

// Each build renames a new file into place, so a rebuilt thumbnail has a
// new inode and a new status-change time.
PassPhotos::Stamp PassPhotos::stamp_of(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return {};
    return {true, st.st_ino, st.st_ctim};
}

PassPhotos::PassPhotos(const std::string &folder) {
    DIR *dir = opendir(folder.c_str());
    if (!dir) return;
    while (const struct dirent *entry = readdir(dir)) {
        std::string name = entry->d_name, thumb;
        if (!ImR_Is_Walked_Photo(folder.c_str(), name.c_str()) || !thumb_name(name, &thumb)) continue;
        Photo p{name, folder + "/.@__thumb/s100" + thumb, folder + "/.@__thumb/s800" + thumb, {}, {}};
        p.before100 = stamp_of(p.s100);
        p.before800 = stamp_of(p.s800);
        photos_.push_back(p);
    }
    closedir(dir);
    std::sort(photos_.begin(), photos_.end(), [](const Photo &a, const Photo &b) { return a.name < b.name; });
}

std::vector<PassPhotos::Built> PassPhotos::built() const {
    std::vector<Built> built;
    for (const Photo &p : photos_) {
        Stamp now100 = stamp_of(p.s100), now800 = stamp_of(p.s800);
        bool present = now100.present && now800.present;
        bool written = present && (!(now100 == p.before100) || !(now800 == p.before800));
        if (present && !written) continue;
        bool failed = !present || is_placeholder(p.s100) || is_placeholder(p.s800);
        built.push_back({p.name, written, failed});
    }
    return built;
}

}  // namespace imr
