/* The kit's JPEG header reader on any bytes, and the library's look at the
 * ICC profile it collects.  It must read nothing outside the sections it
 * has read (each sits in a buffer of its own size), end in time however
 * the EXIF directories link, give an orientation of 0 to 8 and a size
 * whenever it accepts the file, and a profile only of the bytes its chunks
 * hold; the profile's look reads nothing outside it. */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "engines/icc_profile.h"
#include "toolkit/jpeg_info.h"

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    FILE *in = fmemopen((void *)data, size, "rb");
    if (in == NULL) abort();
    struct jpeg_info info;
    struct jpeg_icc icc;
    int status = jpeg_header_read(in, &info, &icc);
    fclose(in);
    if ((icc.data == NULL) != (icc.length == 0) || icc.length > size) abort();
    if (icc_needs_srgb_conversion(icc.data, icc.length) > 1) abort();
    jpeg_icc_free(&icc);
    if (info.orientation < 0 || info.orientation > 8) abort();
    if (status == 0 && (info.width <= 0 || info.height <= 0)) abort();
    if (info.exif_faults & ~(EXIF_LOOPED | EXIF_OVERSIZED)) abort();
    return 0;
}
