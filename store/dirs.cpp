#include "store/dirs.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace imr {
namespace {

// The path the kernel gives an open file (all links resolved), or "" when
// it cannot tell.
std::string real_path_of(int fd) {
    char link[64], path[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, sizeof path);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof path || path[0] != '/') return "";
    return std::string(path, static_cast<size_t>(n));
}

// Whether the real path lies in the real directory root (or is root).
bool lies_in(const std::string &real, const std::string &root) {
    if (real.empty() || root.empty()) return false;
    if (root == "/") return real[0] == '/';
    return real.compare(0, root.size(), root) == 0 && (real.size() == root.size() || real[root.size()] == '/');
}

// "/share/NAME" of a path below /share, "" for any other.
std::string share_of(const std::string &folder) {
    const std::string top = "/share/";
    if (folder.compare(0, top.size(), top) != 0) return "";
    size_t start = folder.find_first_not_of('/', top.size());
    if (start == std::string::npos) return "";
    return top + folder.substr(start, folder.find('/', start) - start);
}

std::string resolved(const std::string &path) {
    char *real = realpath(path.c_str(), nullptr);
    if (!real) return "";
    std::string text(real);
    free(real);
    return text;
}

// The real directory that reads for folder must stay in: its share's
// (/share/NAME) for a folder below /share, else the folder's own.  "" when
// it cannot be resolved.
std::string share_root(const std::string &folder) {
    std::string share = share_of(folder);
    return resolved(share.empty() ? folder : share);
}

}  // namespace

Fd open_folder(const std::string &folder, std::string *root) {
    Fd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.ok()) return dir;
    std::string share = share_root(folder);
    if (!lies_in(real_path_of(dir.get()), share)) {
        errno = EXDEV;
        return Fd();
    }
    if (root) *root = share;
    return dir;
}

namespace {

// The file just made at name as a held one; nothing when it could not be
// made private and locked (it is removed then).
HeldFile held_as_made(std::string name, Fd fd) {
    if (!fd.ok()) return HeldFile();
    if (fchmod(fd.get(), 0600) != 0 || flock(fd.get(), LOCK_EX) != 0) {
        unlink(name.c_str());
        return HeldFile();
    }
    return HeldFile(std::move(name), std::move(fd));
}

// The regular file at path with data in it, opened without following a
// link; invalid otherwise.
Fd open_with_data(const char *path) {
    Fd file(open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!file.ok() || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return Fd();
    return file;
}

}  // namespace

HeldFile &HeldFile::operator=(HeldFile &&other) noexcept {
    if (this != &other) {
        if (!name_.empty()) unlink(name_.c_str());
        name_ = std::exchange(other.name_, {});
        lock_ = std::move(other.lock_);
    }
    return *this;
}

HeldFile::~HeldFile() {
    if (!name_.empty()) unlink(name_.c_str());
}

bool HeldFile::place(int dir_fd, const char *name, unsigned mode) {
    Fd file = open_with_data(name_.c_str());
    if (!file.ok() || renameat(AT_FDCWD, name_.c_str(), dir_fd, name) != 0) return false;
    name_.clear();  // gone from the temp name: nothing there is the object's any more
    return fchmod(file.get(), static_cast<mode_t>(mode)) == 0;
}

HeldFile hold_temp_file(const char *templ) {
    std::string name(templ);
    Fd fd(mkostemp(name.data(), O_CLOEXEC));
    return held_as_made(std::move(name), std::move(fd));
}

HeldFile hold_new_file(const std::string &name) {
    Fd fd(open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return held_as_made(name, std::move(fd));
}

bool held(int dir_fd, const char *name) {
    Fd file(openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    return file.ok() && flock(file.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

Fd open_thumb_dir(int folder_fd) {
    return Fd(openat(folder_fd, kThumbDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

Fd open_photo(int dir_fd, const char *name, const std::string &root, long long *size) {
    // O_NONBLOCK: a FIFO in a photo's place opens at once (and is refused)
    Fd file(openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!file.ok() || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Fd();
    if (!lies_in(real_path_of(file.get()), root)) return Fd();
    *size = static_cast<long long>(st.st_size);
    return file;
}

}  // namespace imr
