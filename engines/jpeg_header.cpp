#include "engines/jpeg_header.h"
#include "engines/icc_profile.h"
#include "toolkit/jpeg_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace imr {

bool read_jpeg_header(const char *path, JpegHeader *header) {
    // not blocking on a FIFO, which is refused below
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    FILE *in = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "rb") : nullptr;
    if (!in) {
        close(fd);
        return false;
    }
    jpeg_info info;
    jpeg_icc icc;
    bool read = jpeg_header_read(in, &info, &icc) == 0 && info.exif_faults == 0;
    std::fclose(in);
    *header = {info.width, info.height, info.orientation, icc_needs_srgb_conversion(icc.data, icc.length) != 0};
    jpeg_icc_free(&icc);
    return read;
}

}  // namespace imr
