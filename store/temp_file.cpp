/*
 * Makes a uniquely named temp file with exact permission bits and returns only its name, leaving
 * removal to the caller.
 */
#include "store/store.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imr {

std::string reserve_temp_file(const char *templ, unsigned mode) {
    std::string name(templ);
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return "";
    fchmod(fd, static_cast<mode_t>(mode));
    close(fd);
    return name;
}

}  // namespace imr
