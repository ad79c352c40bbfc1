// Open file descriptors owned by an object.
#pragma once

#include <dirent.h>

namespace imr {

// An open file descriptor, closed with the object.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd();
    Fd(Fd &&other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd &operator=(Fd &&other) noexcept;
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

  private:
    int fd_;
};

// A directory stream of its own on the open directory fd (which stays the
// caller's); null when there is none to be had.
DIR *dir_stream(int fd);

}  // namespace imr
