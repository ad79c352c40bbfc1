#include "common/fd.h"

#include <unistd.h>

namespace imr {

OwnedFd::~OwnedFd() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace imr
