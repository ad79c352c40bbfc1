/*
 * Writes the daemon's log lines to one descriptor and holds back those that users can cause at
 * will. Log puts a line together in memory before writing it; Tally sits in front of it with a
 * window for each kind of line, all under one mutex. A window is looked at only when a line of its
 * kind comes or flush() runs, so in a quiet time a pending sum waits for flush().
 */
#include "log.h"

#include "common/output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace imrd {

int open_log(const std::string &path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that nobody reads; what opens but is no
    // regular file is turned away below.
    int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0640);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        errno = EINVAL;  // a log is a regular file
        return -1;
    }
    return fd;
}

bool Log::reopen(const std::string &path, bool also_std) const {
    int fd = open_log(path);
    if (fd < 0) return false;
    // The descriptor number stays and only the file behind it changes, so whoever holds fd() needs
    // no telling.
    dup2(fd, fd_);
    if (also_std) {
        dup2(fd, 1);
        dup2(fd, 2);
    }
    close(fd);
    return true;
}

void Log::say(const char *fmt, ...) const {
    va_list args;
    va_start(args, fmt);
    vsay(fmt, args);
    va_end(args);
}

void Log::vsay(const char *fmt, va_list args) const {
    char stamp[32];
    time_t now = time(nullptr);
    struct tm tm;
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S UTC", gmtime_r(&now, &tm));
    char head[64];
    std::snprintf(head, sizeof head, "%s imrd[%ld]: ", stamp, static_cast<long>(getpid()));
    va_list again;
    va_copy(again, args);
    // This first call only measures, and it uses args up; the second needs the copy.
    int length = std::vsnprintf(nullptr, 0, fmt, args);
    std::string text = head;
    if (length > 0) {
        std::string body(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(&body[0], body.size(), fmt, again);
        body.pop_back();
        text += body;
    }
    va_end(again);
    text += '\n';
    imr::write_all(fd_, text);  // a log that takes nothing more loses the line
}

}  // namespace imrd

namespace imrd {
namespace {

constexpr auto kWindow = std::chrono::minutes(1);

// What the counted lines of each kind were, in their sum's line: what
// was done, to what.
struct Sum {
    const char *done, *what;
};
// In the order of Tally::Kind, which indexes it.
const Sum kSums[Tally::kKinds] = {
    {"dropped", "messages of other types"},
    {"skipped", "requests for folders that are not built"},
    {"read", "pages that are no whole positive numbers as page 1"},
    {"took", "requests for work already waiting or running"},
    {"took", "requests for folders with nothing to build"},
    {"kept back", "lines of passes over folders whose last pass built nothing"},
    {"stopped", "passes for other jobs"},
};

}  // namespace

void Tally::close_if_over(Kind kind, Clock::time_point now) {
    Window &w = windows_[kind];
    // A line at 0 s opens the window and five more by 40 s are counted; a call at 60 s writes
    // their sum and starts the next minute at once. Only a minute with nothing counted closes the
    // window, so that the next line is written in full again.
    if (!w.open || now - w.start < kWindow) return;
    if (w.count == 0) {
        w.open = false;
        return;
    }
    log_.say("%s %ld %s, %ld bytes, in the last minute", kSums[kind].done, w.count, kSums[kind].what,
             w.bytes);  // the line of the next minute
    w.start = now;
    w.count = w.bytes = 0;
}

void Tally::say(Kind kind, long bytes, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vsay(kind, bytes, fmt, args);
    va_end(args);
}

void Tally::vsay(Kind kind, long bytes, const char *fmt, va_list args) {
    std::lock_guard<std::mutex> hold(mutex_);
    const Clock::time_point now = Clock::now();
    close_if_over(kind, now);
    Window &w = windows_[kind];
    if (w.open) {
        ++w.count;
        w.bytes += bytes;
        return;
    }
    log_.vsay(fmt, args);
    w.open = true;
    w.start = now;
}

void Tally::flush() {
    std::lock_guard<std::mutex> hold(mutex_);
    const Clock::time_point now = Clock::now();
    for (int kind = 0; kind < kKinds; ++kind) close_if_over(static_cast<Kind>(kind), now);
}

}  // namespace imrd
