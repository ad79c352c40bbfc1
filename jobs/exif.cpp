// The EXIF side file: what jhead prints for a photo, kept beside its
// thumbnails.  jhead reads the photo under its own name in the temp area
// (its report names the file): a symbolic link taken exclusively, so two
// builders of photos with the same name never swap copies, and the photo
// itself never moves.
#include "include/ImR.h"
#include "jobs/jobs.h"
#include "store/dirs.h"
#include "store/store.h"
#include "text/format.h"
#include "tools/quoting.h"
#include "tools/runner.h"
#include "tools/tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

const std::string kTempArea = std::string(imr::tools::kTempArea) + "/";
constexpr int kStaleSeconds = 60;

enum class Holder { kGone, kBuilder, kStale, kForeign };

// What holds name now: another builder's link, one left behind (dated
// over a minute away from now, either way, as after a crash and a clock
// change), or something no builder makes.  Only links are ever removed: a
// file or directory at the name may be someone's own.
Holder holder_of(const std::string &name) {
    struct stat st;
    if (lstat(name.c_str(), &st) != 0) return Holder::kGone;
    if (!S_ISLNK(st.st_mode)) return Holder::kForeign;
    long age = static_cast<long>(std::time(nullptr) - st.st_mtime);
    return age > kStaleSeconds || age < -kStaleSeconds ? Holder::kStale : Holder::kBuilder;
}

// Makes name a link to target, waiting while another builder holds the
// name and taking over one left behind.  Gives up on anything else at the
// name, and after waiting a minute and more, so a build never hangs.
bool take_name(const std::string &target, const std::string &name) {
    for (int waited_ms = 0; symlink(target.c_str(), name.c_str()) != 0;) {
        if (errno != EEXIST) return false;
        Holder holder = holder_of(name);
        if (holder == Holder::kForeign || waited_ms > 1000 * (kStaleSeconds + 1)) return false;
        if (holder == Holder::kStale && unlink(name.c_str()) != 0 && errno != ENOENT) return false;
        if (holder == Holder::kBuilder) {
            usleep(10 * 1000);
            waited_ms += 10;
        }
    }
    return true;
}

std::string absolute(const std::string &path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" + path : path;
}

// The folder's thumbnail directory, when the folder lies in its share and
// the directory is a real one.
imr::Fd store_of(const char *folder) {
    imr::Fd dir = imr::open_folder(folder);
    return dir.ok() ? imr::open_thumb_dir(dir.get()) : imr::Fd();
}

// jhead's report on the jhead name into the private file side; false when
// jhead failed (its report then is no side file: a photo whose EXIF it
// refuses, say).
bool run_jhead(const std::string &jhead_name, const std::string &side) {
    return imr::run_shell(imr::format("%s %s > %s", imr::tools::kJhead, imr::shell_arg(jhead_name.c_str()).c_str(),
                                      imr::shell_arg(side.c_str()).c_str())) == 0;
}

void write_side_file(const char *folder, const char *photo_name, const std::string &source) {
    // A photo name is one name of the folder; with a '/' the jhead name
    // would lie outside the temp area.
    if (photo_name[0] == '\0' || std::strchr(photo_name, '/')) return;
    imr::Fd thumbs = store_of(folder);
    std::string jhead_name = std::string(kTempArea) + photo_name;
    if (!thumbs.ok() || !take_name(absolute(source), jhead_name)) return;
    imr::HeldFile held = imr::hold_temp_file(imr::tools::kSideFile);
    const std::string &side = held.name;
    bool reported = !side.empty() && run_jhead(jhead_name, side);
    unlink(jhead_name.c_str());
    std::string exif = std::string(photo_name) + imr::kExifSuffix;
    unlinkat(thumbs.get(), exif.c_str(), 0);
    if (!reported || chmod(side.c_str(), 0644) != 0 || renameat(AT_FDCWD, side.c_str(), thumbs.get(), exif.c_str()) != 0)
        unlink(side.c_str());
}

}  // namespace

extern "C" IMR_EXPORT void create_exif2(const char *folder, const char *photo_name, const char *copy_path) {
    if (!folder || !photo_name || !copy_path) return;
    write_side_file(folder, photo_name, copy_path);
}

extern "C" IMR_EXPORT void create_exif(const char *folder, const char *photo_name) {
    if (!folder || !photo_name) return;
    write_side_file(folder, photo_name, imr::join(folder, photo_name));
}

extern "C" IMR_EXPORT void remove_exif(char *photo_path) {
    if (!photo_path) return;
    std::string path(photo_path);
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    imr::Fd thumbs = store_of(path.substr(0, slash).c_str());
    if (thumbs.ok()) unlinkat(thumbs.get(), (path.substr(slash + 1) + imr::kExifSuffix).c_str(), 0);
}
