#include "place.h"

#include <fcntl.h>
#include <limits.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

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

// The share of a path below /share, opened when user may read it (known
// already when the library listed a folder of it for the user).  A share
// the user may not read answers as one that is not there, so that no name
// of a share can be probed.
Verdict check_share(const std::string &user, const std::string &share, bool listed, Folder *out) {
    if (!listed && !may_read_share(user, share)) return Verdict::missing;
    out->share_fd = OwnedFd(open(("/share/" + share).c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC));
    out->share_real = out->share_fd.ok() ? real_path(out->share_fd.get()) : "";
    if (out->share_real.empty()) return Verdict::missing;
    out->share = share;
    return Verdict::ok;
}

// The part of a path from share_path() below its share: its components
// from the third on, "." for the share itself.
std::string below_share(const std::vector<std::string> &parts) {
    std::string rel = ".";
    for (size_t i = 2; i < parts.size(); ++i) rel += "/" + parts[i];
    return rel;
}

// rel opened the plain way from the share's directory, taken when it ends
// inside the share.  led_out: the way was seen to leave the share's
// directory, so that whatever stops it lies outside and says nothing of
// the share: refused as leading out, present or not.
Verdict open_plain(const Folder &folder, const std::string &rel, int flags, bool led_out, OwnedFd *out) {
    OwnedFd fd(openat(folder.share_fd.get(), rel.c_str(), flags));
    if (!fd.ok()) return led_out ? Verdict::escapes : open_error();
    if (!inside(real_path(fd.get()), folder.share_real)) return Verdict::escapes;
    *out = std::move(fd);
    return Verdict::ok;
}

// rel opened from the share's directory without ever leaving it, so that
// what is missing or closed is told only of places inside the share.  A way
// out (a link, absolute or up) is followed only to learn whether it comes
// back inside.
Verdict open_beneath(const Folder &folder, const std::string &rel, int flags, OwnedFd *out) {
    struct open_how how = {};
    how.flags = static_cast<uint64_t>(flags);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // A way up ("..", in the path or a link) fails with EAGAIN when
    // anything on the system is renamed meanwhile; it is tried again.
    constexpr int kTries = 64;
    int opened = -1;
    for (int i = 0; i < kTries && opened < 0; ++i) {
        opened = static_cast<int>(syscall(SYS_openat2, folder.share_fd.get(), rel.c_str(), &how, sizeof how));
        if (opened < 0 && errno != EAGAIN) break;
    }
    OwnedFd fd(opened);
    if (fd.ok()) {
        *out = std::move(fd);
        return Verdict::ok;
    }
    // ENOSYS: a kernel without openat2, where the real path alone decides
    int error = errno;
    if (error == EXDEV || error == ENOSYS) return open_plain(folder, rel, flags, error == EXDEV, out);
    return open_error();
}

// Whether the real path real lies below an entry of the share that the
// pages never show, a name beginning with '.' (the store, a hidden file),
// or outside the share.
bool hidden_in_share(const std::string &real, const std::string &share_real) {
    if (!inside(real, share_real)) return true;
    for (const std::string &part : components(real.substr(share_real.size())))
        if (part[0] == '.') return true;
    return false;
}

// rel opened as open_beneath() does, and refused as closed when a link led
// it to what the paths of the pages cannot name: the store's thumbnails and
// EXIF text, hidden files.
Verdict open_in_share(const Folder &folder, const std::string &rel, int flags, OwnedFd *out) {
    OwnedFd fd;
    Verdict v = open_beneath(folder, rel, flags, &fd);
    if (v != Verdict::ok) return v;
    if (hidden_in_share(real_path(fd.get()), folder.share_real)) return Verdict::forbidden;
    *out = std::move(fd);
    return Verdict::ok;
}

// A file of the store, not followed through a link.
OwnedFd open_in_store(const Folder &folder, const std::string &name, struct stat *st) {
    OwnedFd store(openat(folder.fd.get(), IMR_THUMB_DIR, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!store.ok()) return OwnedFd();
    OwnedFd file(openat(store.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.ok() || fstat(file.get(), st) != 0 || !S_ISREG(st->st_mode)) return OwnedFd();
    return file;
}

}  // namespace

int status_of(Verdict v) {
    switch (v) {
        case Verdict::ok:
            return 200;
        case Verdict::bad:
            return 400;
        case Verdict::forbidden:
        case Verdict::escapes:
            return 403;
        case Verdict::missing:
            return 404;
    }
    return 500;
}

Verdict open_folder(const std::string &user, const std::string &path, Folder *out, bool listed) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC;
    std::vector<std::string> parts = components(path);
    out->path = path;
    if (parts.size() < 2) {  // /share, the list of shares
        out->fd = OwnedFd(open(path.c_str(), kFlags));
        return out->fd.ok() ? Verdict::ok : open_error();
    }
    Verdict share = check_share(user, parts[1], listed, out);
    return share == Verdict::ok ? open_in_share(*out, below_share(parts), kFlags, &out->fd) : share;
}

Verdict open_photo(const std::string &user, const std::string &path, Photo *out) {
    std::vector<std::string> parts = components(path);
    if (parts.size() < 3) return Verdict::bad;
    size_t slash = path.rfind('/');
    out->name = path.substr(slash + 1);
    out->path = path;
    Verdict folder = open_folder(user, path.substr(0, slash), &out->folder);
    if (folder != Verdict::ok) return folder;
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;  // a FIFO is opened at once (and refused)
    Verdict photo = open_in_share(out->folder, below_share(parts), kFlags, &out->fd);
    if (photo != Verdict::ok) return photo;
    if (fstat(out->fd.get(), &out->st) != 0 || !S_ISREG(out->st.st_mode)) return Verdict::missing;
    return Verdict::ok;
}

OwnedFd open_thumbnail(const Folder &folder, const std::string &photo, int size, struct stat *st) {
    // the library names the thumbnail (a BMP photo's ends in ".JPG")
    char thumb[1024];
    if (ImR_Thumb_Name(photo.c_str(), thumb, sizeof thumb) < 0) return OwnedFd();
    OwnedFd fd =
        open_in_store(folder, std::string(size >= IMR_LARGE_SIZE ? IMR_LARGE_THUMB : IMR_SMALL_THUMB) + thumb, st);
    if (!fd.ok() || st->st_size == 0) return OwnedFd();
    return fd;
}

OwnedFd open_exif(const Photo &photo, struct stat *st) {
    return open_in_store(photo.folder, photo.name + IMR_EXIF_SUFFIX, st);
}

}  // namespace web
