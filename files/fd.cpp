/*
 * Closes owned descriptors; a moved-from owner holds -1 and closes nothing.
 */
#include "files/fd.h"

#include <unistd.h>

namespace imr {

Fd::~Fd() {
    if (fd_ >= 0) close(fd_);
}

Fd &Fd::operator=(Fd &&other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

DIR *dir_stream(int fd) {
    // closedir will close this duplicate, not the caller's fd; both share one read position.
    int copy = fd >= 0 ? dup(fd) : -1;
    DIR *dir = copy >= 0 ? fdopendir(copy) : nullptr;
    if (!dir && copy >= 0) close(copy);
    return dir;
}

}  // namespace imr
