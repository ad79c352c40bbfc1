// Whole writes, checked copies, streams opened in a directory, and the
// tests on a file they rest on.
#include "files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

constexpr size_t kBlock = 128 * 1024;
constexpr mode_t kPrivateMode = 0600;  // a file made here is its owner's until whoever hands it out opens it

// Reads into buf, retrying after a signal; -1 on a read error.
ssize_t read_some(int fd, char *buf, size_t size) {
    ssize_t n;
    do n = read(fd, buf, size);
    while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace

namespace imr {

bool write_all(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool copy_fd(int in, int out, long long size) {
    std::vector<char> block(kBlock);
    long long left = size;
    for (;;) {
        ssize_t n = read_some(in, block.data(), block.size());
        if (n == 0) return size < 0 || left == 0;
        if (n < 0 || (size >= 0 && n > left)) return false;
        if (!write_all(out, block.data(), static_cast<size_t>(n))) return false;
        left -= n;
    }
}

bool copy_file(const char *src, const char *dst, long long size) {
    // O_NONBLOCK: a FIFO at src reads as empty instead of hanging
    int in = open(src, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st;
    bool regular = fstat(in, &st) == 0 && S_ISREG(st.st_mode);
    if (regular && size < 0) size = static_cast<long long>(st.st_size);
    int out = regular && st.st_size == size
                  ? open(dst, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kPrivateMode)
                  : -1;
    bool copied = out >= 0 && copy_fd(in, out, size);
    if (out >= 0 && close(out) != 0) copied = false;
    close(in);
    return copied;
}

bool holds_data(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && st.st_size > 0;
}

FILE *read_stream_at(int dir_fd, const char *name) {
    int fd = openat(dir_fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    bool regular = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    FILE *stream = regular ? fdopen(fd, "r") : nullptr;
    if (!stream && fd >= 0) close(fd);
    return stream;
}

bool single_file(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

bool rewrite_at(int dir_fd, const char *name, const std::string &text) {
    // not cut on opening: only once it is known to be a file of its own
    int fd = openat(dir_fd, name, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool written = single_file(fd) && ftruncate(fd, 0) == 0 && write_all(fd, text.data(), text.size());
    close(fd);
    return written;
}

void claim_output(const char *path) {
    struct stat st;
    if (lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) unlink(path);
    // O_EXCL: a link planted again meanwhile is not followed either
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kPrivateMode);
    if (fd >= 0) close(fd);
}

void empty_file(const char *path) {
    int fd = open(path, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) close(fd);
}

}  // namespace imr
