/* Size and EXIF orientation of a JPEG, read from its header the way
 * Debian's jhead reads it, so that both always report the same image. */
#ifndef IMR_KIT_JPEG_INFO_H
#define IMR_KIT_JPEG_INFO_H

#include <stdio.h>

struct jpeg_info {
    int width;
    int height;
    int orientation; /* EXIF orientation 1..8, 0 when the file has none */
};

/* Walks the marker stream of `in` up to the start of scan.  Returns 0 and
 * fills `info` when jhead would report the file, -1 when jhead rejects it
 * (not a JPEG, truncated header, no image). */
int jpeg_info_read(FILE *in, struct jpeg_info *info);

#endif
