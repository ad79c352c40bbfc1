// Open file descriptors owned by an object, for the programs.  (The image
// library has a class of its own inside it, which the programs do not
// link.)
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>

namespace imr {

// An open descriptor, closed with its owner.
class OwnedFd {
  public:
    explicit OwnedFd(int fd = -1) : fd_(fd) {}
    ~OwnedFd();
    OwnedFd(OwnedFd &&o) noexcept : fd_(o.release()) {}
    OwnedFd(const OwnedFd &) = delete;
    // Takes o's descriptor; the one held so far is closed with o.
    OwnedFd &operator=(OwnedFd o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    // The descriptor, no longer owned.
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

// Up to length bytes of the file open on fd from offset at, fewer where it
// ends; "" when nothing can be read.
std::string read_at(int fd, off_t at, size_t length);

}  // namespace imr
