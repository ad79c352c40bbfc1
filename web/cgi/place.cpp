#include "place.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "album.h"
#include "request.h"

namespace web {
namespace {

// The real path of an open descriptor; "" when it cannot be had.
std::string real_path(int fd) {
    char buf[PATH_MAX + 1];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 && buf[0] == '/' ? std::string(buf, static_cast<size_t>(n)) : "";
}

bool inside(const std::string &real, const std::string &dir) {
    if (real.empty() || dir.empty()) return false;
    if (dir == "/" || real == dir) return true;
    return real.size() > dir.size() && real.compare(0, dir.size(), dir) == 0 && real[dir.size()] == '/';
}

Verdict open_error() { return errno == ENOENT || errno == ENOTDIR ? Verdict::missing : Verdict::forbidden; }

// The share of a path below /share: readable by user (known already when
// the library listed a folder of it for the user), and its real directory.
Verdict check_share(const std::string &user, const std::string &share, bool listed, Folder *out) {
    if (!listed && !may_read_share(user, share)) {
        struct stat st;
        bool there = stat(("/share/" + share).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        return there ? Verdict::forbidden : Verdict::missing;
    }
    char *real = realpath(("/share/" + share).c_str(), nullptr);
    if (!real) return Verdict::missing;
    out->share = share;
    out->share_real = real;
    std::free(real);
    return Verdict::ok;
}

// A file of the store, not followed through a link.
Fd open_in_store(const Folder &folder, const std::string &name, struct stat *st) {
    Fd store(openat(folder.fd.get(), IMR_THUMB_DIR, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!store.ok()) return Fd();
    Fd file(openat(store.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.ok() || fstat(file.get(), st) != 0 || !S_ISREG(st->st_mode)) return Fd();
    return file;
}

}  // namespace

Fd::~Fd() {
    if (fd_ >= 0) close(fd_);
}

Fd &Fd::operator=(Fd &&o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) close(fd_);
        fd_ = o.release();
    }
    return *this;
}

int Fd::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

int status_of(Verdict v) {
    switch (v) {
        case Verdict::ok: return 200;
        case Verdict::bad: return 400;
        case Verdict::forbidden:
        case Verdict::escapes: return 403;
        case Verdict::missing: return 404;
    }
    return 500;
}

Verdict open_folder(const std::string &user, const std::string &path, Folder *out, bool listed) {
    std::vector<std::string> parts = components(path);
    out->path = path;
    if (parts.size() >= 2) {
        Verdict share = check_share(user, parts[1], listed, out);
        if (share != Verdict::ok) return share;
    }
    out->fd = Fd(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    if (!out->fd.ok()) return open_error();
    if (parts.size() >= 2 && !inside(real_path(out->fd.get()), out->share_real)) return Verdict::escapes;
    return Verdict::ok;
}

Verdict open_photo(const std::string &user, const std::string &path, Photo *out) {
    if (components(path).size() < 3) return Verdict::bad;
    size_t slash = path.rfind('/');
    out->name = path.substr(slash + 1);
    out->path = path;
    Verdict folder = open_folder(user, path.substr(0, slash), &out->folder);
    if (folder != Verdict::ok) return folder;
    out->fd = Fd(openat(out->folder.fd.get(), out->name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!out->fd.ok()) return open_error();
    if (fstat(out->fd.get(), &out->st) != 0 || !S_ISREG(out->st.st_mode)) return Verdict::missing;
    if (!inside(real_path(out->fd.get()), out->folder.share_real)) return Verdict::escapes;
    return Verdict::ok;
}

Fd open_thumbnail(const Folder &folder, const std::string &photo, int size, struct stat *st) {
    // the library names the thumbnail (a BMP photo's ends in ".JPG")
    char thumb[1024];
    if (ImR_Thumb_Name(photo.c_str(), thumb, sizeof thumb) < 0) return Fd();
    Fd fd = open_in_store(folder, std::string(size >= 800 ? IMR_LARGE_THUMB : IMR_SMALL_THUMB) + thumb, st);
    if (!fd.ok() || st->st_size == 0) return Fd();
    return fd;
}

Fd open_exif(const Photo &photo, struct stat *st) { return open_in_store(photo.folder, photo.name + IMR_EXIF_SUFFIX, st); }

}  // namespace web
