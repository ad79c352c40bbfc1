/* Size and EXIF orientation of a JPEG, read from its header the way
 * Debian's jhead reads it, so that both always report the same image; and
 * its ICC profile, for the image library's thumbnails. */
#ifndef IMR_KIT_JPEG_INFO_H
#define IMR_KIT_JPEG_INFO_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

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
    int components;  /* colour components of the frame (1 grey, 3 colour, 4 CMYK), 0 unknown */
};

/* Walks the marker stream of `in` up to the start of scan.  Returns 0 and
 * fills `info` when jhead would report the file, -1 when jhead rejects it
 * (not a JPEG, truncated header, no image).  `exif_faults` is set either
 * way.  Each EXIF directory is walked once, and a block's walk stops after
 * a bounded number of directories and entries, so any header is read in
 * time linear in its size. */
int jpeg_info_read(FILE *in, struct jpeg_info *info);

/* The ICC profile of a JPEG, from its APP2 "ICC_PROFILE" chunks. */
struct jpeg_icc {
    unsigned char *data; /* malloc'd; NULL when the file has no whole profile */
    size_t length;
    int chunks, total; /* chunks read so far, and the count each one gives */
    int broken;        /* a chunk out of order or of another count */
};

/* As jpeg_info_read, and the ICC profile into `icc` when it is not NULL:
 * the chunks joined as they come, which must be numbered 1 to N in that
 * order, each giving N (as ImageMagick joins them, and as libjpeg checks
 * them), else there is no profile.  Free the profile with jpeg_icc_free
 * whatever the result. */
int jpeg_header_read(FILE *in, struct jpeg_info *info, struct jpeg_icc *icc);

void jpeg_icc_free(struct jpeg_icc *icc);

#ifdef __cplusplus
}
#endif

#endif
