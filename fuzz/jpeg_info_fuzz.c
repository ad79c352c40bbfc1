/* The kit's JPEG header reader on any bytes.  It must read nothing outside
 * the sections it has read (each sits in a buffer of its own size), end in
 * time however the EXIF directories link, and give an orientation of 0 to
 * 8 and a size whenever it accepts the file. */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "toolkit/jpeg_info.h"

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    FILE *in = fmemopen((void *)data, size, "rb");
    if (in == NULL) abort();
    struct jpeg_info info;
    int status = jpeg_info_read(in, &info);
    fclose(in);
    if (info.orientation < 0 || info.orientation > 8) abort();
    if (status == 0 && (info.width <= 0 || info.height <= 0)) abort();
    if (info.exif_faults & ~(EXIF_LOOPED | EXIF_OVERSIZED)) abort();
    return 0;
}
