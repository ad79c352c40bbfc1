#include "pid_file.h"

#include "places.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace imrd {
namespace {

constexpr const char *kPidFile = IMR_PLACE_PID_FILE;
constexpr int kOpenAttempts = 5;

// The pid written in the open file, 0 when it holds none.
long pid_in(int fd) {
    char text[32] = "";
    ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    text[n] = '\0';
    return std::strtol(text, nullptr, 10);
}

// Whether fd is still the file at the path.  A daemon that ends removes
// its file, perhaps just after another one opened it: a lock on the
// removed file would guard nothing.
bool still_named(int fd) {
    struct stat held, named;
    return fstat(fd, &held) == 0 && stat(kPidFile, &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

void refuse(const Log &log, int fd) {
    long other = pid_in(fd);
    if (other > 0)
        log.say("not started: another imrd is running (pid %ld)", other);
    else
        log.say("not started: another imrd holds the lock on %s", kPidFile);
}

}  // namespace

bool PidFile::lock(const Log &log) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        int fd = open(kPidFile, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            log.say("cannot open %s: %s", kPidFile, std::strerror(errno));
            return false;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK)
                refuse(log, fd);
            else
                log.say("cannot lock %s: %s", kPidFile, std::strerror(errno));
            close(fd);
            return false;
        }
        if (still_named(fd)) {
            fd_ = fd;
            return true;
        }
        close(fd);
    }
    log.say("cannot lock %s: it was removed each time it was opened", kPidFile);
    return false;
}

// Readable by every user: the init script's status and notify, run by
// anyone, read it.
bool PidFile::write_pid(const Log &log) {
    std::string text = std::to_string(static_cast<long>(getpid())) + "\n";
    if (ftruncate(fd_, 0) != 0 || fchmod(fd_, 0644) != 0 ||
        pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
        log.say("cannot write %s: %s", kPidFile, std::strerror(errno));
        return false;
    }
    return true;
}

PidFile::~PidFile() {
    if (fd_ < 0) return;
    if (still_named(fd_)) unlink(kPidFile);  // removed while still locked
    close(fd_);
}

}  // namespace imrd
