// The two work directories of a folder pass: the shared temp area and the
// folder's thumbnail directory.
#include "include/ImR.h"
#include "platform/include/oStrel_platform.h"
#include "store/dirs.h"
#include "store/store.h"
#include "text/print.h"
#include "tools/runner.h"
#include "tools/tools.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *kTempLink = imr::tools::kTempArea;

bool is_directory(const std::string &path) {
    DIR *dir = opendir(path.c_str());
    if (!dir) return false;
    closedir(dir);
    return true;
}

// Moves the thumbnail directory (or whatever stands at its name, a link
// included, which is moved and never followed) into the temp area and
// removes it there, so the folder never holds a half-removed one.
void discard(int folder_fd) {
    std::string doomed = imr::tools::kDiscarded;
    bool reserved = mkdtemp(doomed.data()) != nullptr;
    if (reserved) renameat(folder_fd, imr::kThumbDir, AT_FDCWD, doomed.c_str());
    imr::print(imr::Stream::kOut, "\t\tForced\n");
    if (reserved) imr::run_program({imr::tools::kRm, "-rf", doomed});
}

// The thumbnail directory keeps its open mode, with the sticky bit, so that
// no user removes or replaces another's thumbnails.
constexpr mode_t kThumbDirMode = 01777;

// folder_fd's thumbnail directory, made when missing; invalid when it
// cannot be made or something other than a real directory (a link to one
// elsewhere, say) stands at its name.
imr::Fd make_thumb_dir(int folder_fd) {
    imr::Fd thumbs = imr::open_thumb_dir(folder_fd);
    if (thumbs.ok() || errno != ENOENT) return thumbs;
    if (mkdirat(folder_fd, imr::kThumbDir, 0777) != 0 && errno != EEXIST) return imr::Fd();
    return imr::open_thumb_dir(folder_fd);
}

// The temp area's path: the default share's configured path cut before
// "/NAME", followed by "/.@__thumb_tmp".  Empty when the path holds no
// "/NAME".
std::string temp_area_path(const char *share) {
    char path[256] = "";
    GetPrivateProfileString(share, "path", "@@@", path, sizeof path, "/etc/config/smb.conf");
    std::string needle = std::string("/") + share;
    const char *at = std::strstr(path, needle.c_str());
    if (!at) return "";
    return std::string(path, static_cast<size_t>(at - path)) + "/" + imr::tools::kTempAreaName;
}

// Every user may write in the temp area; the sticky bit keeps them from
// removing or replacing the builders' reserved names (with a link to
// another file, say) between the reservation and the write.
constexpr mode_t kTempAreaMode = 01777;

void keep_sticky(const std::string &area) {
    struct stat st;
    if (stat(area.c_str(), &st) == 0 && (st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX))
        chmod(area.c_str(), (st.st_mode & 07777) | S_ISVTX);
}

// False (after the line) when the area cannot be made; the link to it is
// removed then.
bool make_temp_area(const std::string &area) {
    if (is_directory(area)) {
        keep_sticky(area);
        return true;
    }
    if (mkdir(area.c_str(), 0777) != 0) {
        unlink(kTempLink);
        imr::print(imr::Stream::kOut, "\t mkdir %s err<BR>\n", area.c_str());
        return false;
    }
    if (chmod(area.c_str(), kTempAreaMode) != 0) imr::print(imr::Stream::kOut, "\t chmod %s err<BR>\n", area.c_str());
    return true;
}

void link_temp_area(const std::string &area) {
    // the link's text is the area's path as it stands
    unlink(kTempLink);
    imr::run_program({imr::tools::kLn, "-sf", "--", area, kTempLink});
}

}  // namespace

extern "C" IMR_EXPORT int recreate_thumbdir(const char *folder, int force) {
    if (!folder) return -1;
    imr::print(imr::Stream::kOut, "\tRecreating Thumbdir...\n");
    std::string thumbdir = std::string(folder) + "/" + imr::kThumbDir;
    imr::Fd dir = imr::open_folder(folder);
    if (dir.ok() && force) discard(dir.get());
    imr::Fd thumbs = dir.ok() ? make_thumb_dir(dir.get()) : imr::Fd();
    if (!thumbs.ok()) {
        imr::print(imr::Stream::kOut, "mkdir[%s] faile\n", thumbdir.c_str());
        return -1;
    }
    if (fchmod(thumbs.get(), kThumbDirMode) != 0) imr::print(imr::Stream::kOut, "chmod %s err<BR>\n", thumbdir.c_str());
    return 0;
}

extern "C" IMR_EXPORT int recreate_tempdir(void) {
    char share[65] = "";
    Get_Default_Share_Name("defMultimedia", "Dmultimedia", share);
    imr::print(imr::Stream::kOut, "\n\tRecreating Tempdir...\n");
    imr::print(imr::Stream::kOut, "\t uid=[%d] gid=[%d]\n", static_cast<int>(geteuid()), static_cast<int>(getegid()));
    std::string area = temp_area_path(share);
    if (area.empty()) return -2;
    if (!make_temp_area(area)) return IMR_TEMPDIR_FAILED;
    char text[512];
    ssize_t n = readlink(kTempLink, text, sizeof text);
    if (n < 0 || std::string(text, static_cast<size_t>(n)) != area) link_temp_area(area);
    return static_cast<int>(n);
}
