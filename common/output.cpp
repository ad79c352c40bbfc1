// A stream pointed at /dev/null for a while, and whole writes to one.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "common/fd.h"
#include "common/output.h"

namespace imr {

bool write_all(int fd, const std::string &text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The saved descriptor is closed on exec, so the tools the library runs
// meanwhile never get hold of the real stream.
Muted::Muted(int fd) : fd_(fd) {
    std::fflush(nullptr);
    saved_ = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    OwnedFd null(open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (saved_ >= 0 && null.ok()) dup2(null.get(), fd);
}

Muted::~Muted() {
    std::fflush(nullptr);
    if (saved_ < 0) return;
    dup2(saved_, fd_);
    close(saved_);
}

}  // namespace imr
