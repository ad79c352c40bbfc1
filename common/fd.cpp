/*
 * Closes owned descriptors and reads at an offset without moving the file position.
 */
#include "common/fd.h"

#include <unistd.h>

namespace imr {

OwnedFd::~OwnedFd() {
    // Negative after release() or a move.
    if (fd_ >= 0) close(fd_);
}

std::string read_at(int fd, off_t at, size_t length) {
    std::string text(length, '\0');
    ssize_t n = length ? pread(fd, &text[0], length, at) : 0;
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

}  // namespace imr
