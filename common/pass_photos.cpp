// What a folder pass did to each photo, told by the thumbnails' stamps.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "ImR.h"
#include "common/fd.h"
#include "common/pass_photos.h"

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

}  // namespace

bool is_placeholder(const std::string &path) {
    OwnedFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));  // a FIFO never holds us
    return fd.ok() && ImR_Is_Placeholder(fd.get()) == 1;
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
        const std::string store = folder + "/" IMR_THUMB_DIR "/";
        Photo p{name, store + IMR_SMALL_THUMB + thumb, store + IMR_LARGE_THUMB + thumb, {}, {}};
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
