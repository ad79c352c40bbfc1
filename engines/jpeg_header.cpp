/*
 * Fills a JpegHeader from what the tool kit's reader finds and reduces the embedded profile to one
 * flag, whether the colours need converting.
 */
#include "engines/jpeg_header.h"
#include "engines/icc_profile.h"
#include "toolkit/jpeg_info.h"
#include "tools/tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace imr {

namespace {

// The regular file at path as a stream, or null: a FIFO is not waited for.
FILE *open_regular(const char *path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st;
    FILE *in = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fdopen(fd, "rb") : nullptr;
    // A stream from fdopen owns the descriptor, so it is closed here only when there is none.
    if (!in) close(fd);
    return in;
}

}  // namespace

bool read_jpeg_header(const char *path, JpegHeader *header) {
    FILE *in = open_regular(path);
    if (!in) return false;
    jpeg_info info;
    jpeg_icc icc;
    bool read = jpeg_header_read(in, &info, &icc) == 0 && info.exif_faults == 0;
    std::fclose(in);
    // Without a readable sRGB profile for convert's -profile, the flag stays false and the colours
    // are left alone.
    bool convert = icc_needs_srgb_conversion(icc.data, icc.length) && access(tools::kSrgbProfile, R_OK) == 0;
    *header = {info.width, info.height, info.orientation, convert, info.components};
    jpeg_icc_free(&icc);
    return read;
}

}  // namespace imr
