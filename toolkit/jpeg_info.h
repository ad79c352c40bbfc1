/* Size and EXIF orientation of a JPEG, read from its header the way
 * Debian's jhead reads it, so that both always report the same image. */
#ifndef IMR_KIT_JPEG_INFO_H
#define IMR_KIT_JPEG_INFO_H

#include <stdio.h>

/* What can be wrong with an EXIF block that the header reader still gets
 * through, but that would keep Debian's jhead walking for hours. */
enum {
    EXIF_LOOPED = 1,    /* a directory is reached a second time */
    EXIF_OVERSIZED = 2, /* more directories or entries than a block holds apart */
};

struct jpeg_info {
    int width;
    int height;
    int orientation; /* EXIF orientation 1..8, 0 when the file has none */
    int exif_faults; /* EXIF_LOOPED | EXIF_OVERSIZED, 0 for a sound file */
};

/* Walks the marker stream of `in` up to the start of scan.  Returns 0 and
 * fills `info` when jhead would report the file, -1 when jhead rejects it
 * (not a JPEG, truncated header, no image).  `exif_faults` is set either
 * way.  Each EXIF directory is walked once, and a block's walk stops after
 * a bounded number of directories and entries, so any header is read in
 * time linear in its size. */
int jpeg_info_read(FILE *in, struct jpeg_info *info);

#endif
