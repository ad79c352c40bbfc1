// The daemon's log, its standard error as it was when it started: the
// daemon's own lines only, "YYYY-MM-DD HH:MM:SS UTC imrd[PID]: TEXT",
// each written whole by one call.
#pragma once

#include <cstdarg>
#include <chrono>
#include <mutex>
#include <string>

namespace imrd {

// The log file at path, opened for appending (made, mode 0640, if it is not
// there; never through a link); -1 when it cannot be.
int open_log(const std::string &path);

class Log {
  public:
    explicit Log(int fd) : fd_(fd) {}
    int fd() const { return fd_; }
    // Points the log (and, with also_std, standard output and error) at the
    // file now at path, as after a rotation; lines being written meanwhile
    // go whole to the old file or the new.  False, with errno set, when it
    // cannot be opened: the log goes on in the old one.
    bool reopen(const std::string &path, bool also_std) const;
    void say(const char *fmt, ...) const __attribute__((format(printf, 2, 3)));
    void vsay(const char *fmt, va_list args) const __attribute__((format(printf, 2, 0)));

  private:
    int fd_;
};

// The lines that any local user can cause at will, bounded whatever their
// rate: of each kind the first is written as it comes, the others of the
// same minute are only counted, and their sum is written in one line once
// the minute is over.  So a kind adds at most one line a minute.  Safe to
// use from several threads.
class Tally {
  public:
    enum Kind {
        kDropped,  // a message that is no request
        kRefused,  // a request for a folder the daemon does not build
        kBadPage,  // a page that is no whole positive number
        kMerged,   // a request for work already waiting or running
        kIdle,     // a request for a folder with nothing to build
        kQuiet,    // a line of a pass over a folder whose last pass built nothing
        kStopped,  // a pass stopped for another job
        kKinds
    };
    explicit Tally(const Log &log) : log_(log) {}

    // Writes the line, or counts it (and bytes, the message's size) when
    // a line of its kind was written less than a minute ago.
    void say(Kind kind, long bytes, const char *fmt, ...) __attribute__((format(printf, 4, 5)));
    void vsay(Kind kind, long bytes, const char *fmt, va_list args) __attribute__((format(printf, 4, 0)));
    // Writes the sums of the minutes that are over.
    void flush();

  private:
    using Clock = std::chrono::steady_clock;
    struct Window {
        bool open = false;  // a line of the kind was written at start
        Clock::time_point start;
        long count = 0, bytes = 0;
    };
    void close_if_over(Kind kind, Clock::time_point now);

    const Log &log_;
    std::mutex mutex_;
    Window windows_[kKinds];
};

}  // namespace imrd
