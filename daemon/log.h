// The daemon's log, its standard error as it was when it started: the
// daemon's own lines only, "YYYY-MM-DD HH:MM:SS UTC imrd[PID]: TEXT",
// each written whole by one call.
#pragma once

namespace imrd {

class Log {
  public:
    explicit Log(int fd) : fd_(fd) {}
    void say(const char *fmt, ...) const __attribute__((format(printf, 2, 3)));

  private:
    int fd_;
};

}  // namespace imrd
