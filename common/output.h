// The programs' own output: whole writes, and the library's output kept
// off it.
#pragma once

#include <string>

namespace imr {

// Writes all of text to fd, retrying after a signal; false when the rest
// cannot be written.
bool write_all(int fd, const std::string &text);

// Points fd at /dev/null until destroyed; real() is where it pointed.  The
// library and the tools it runs print names raw, so their output is kept
// off the lines a person reads.
class Muted {
  public:
    explicit Muted(int fd);
    ~Muted();
    Muted(const Muted &) = delete;
    Muted &operator=(const Muted &) = delete;
    int real() const { return saved_ >= 0 ? saved_ : fd_; }

  private:
    int fd_, saved_;
};

}  // namespace imr
