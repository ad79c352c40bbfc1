/* Reads a JPEG header with the same rules as Debian's jhead 3.06: the same
 * fill-byte and section-length checks, the last SOFn for the size, and the
 * first orientation tag met while walking the EXIF directories (IFD0, the
 * EXIF and interoperability sub-directories, then the linked IFDs).
 *
 * Unlike jhead, the walk remembers the directories it has been through: a
 * directory reached again is not walked again, and the EXIF is marked as
 * looped.  jhead follows such links down to its nesting limit, so a block
 * whose entries all point back at its first directory costs it about
 * (entries)^5 steps.  A sound block never reaches a directory twice, so
 * what it reports is the same either way. */
#include "jpeg_info.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

enum {
    MARKER_SOI = 0xD8,
    MARKER_EOI = 0xD9,
    MARKER_SOS = 0xDA,
    MARKER_APP1 = 0xE1,
    MARKER_APP2 = 0xE2,
    MAX_FILL_BYTES = 7, /* jhead gives up on the seventh 0xFF in a row */
    MAX_NESTING = 4,    /* jhead stops walking directories deeper than this */
    TAG_ORIENTATION = 0x0112,
    TAG_EXIF_IFD = 0x8769,
    TAG_INTEROP_IFD = 0xA005,
    /* A photo's EXIF has four or five directories that jhead walks. */
    MAX_DIRECTORIES = 64,
    /* Entries of 12 bytes that a section of 64 kB holds without two
     * directories sharing bytes; a walk past that is walking overlaps. */
    MAX_ENTRIES = 65536 / 12,
};

/* Bytes per value of each TIFF field type, indexed by the type number. */
static const unsigned char format_size[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

/* The TIFF block of one EXIF section and what its walk has met so far. */
struct tiff {
    const unsigned char *base;
    unsigned long length;
    int big_endian;
    int orientations_seen; /* jhead keeps the first of at most two */
    long orientation;
    int faults;            /* EXIF_LOOPED | EXIF_OVERSIZED */
    int directories;       /* walked so far, their offsets in visited[] */
    unsigned long entries; /* read so far */
    unsigned long visited[MAX_DIRECTORIES];
};

/* Whether `size` bytes at `at` lie inside the block. */
static int fits(const struct tiff *t, unsigned long at, unsigned long size) {
    return at <= t->length && size <= t->length - at;
}

/* Reads outside the block give 0; the walk checks its offsets before it
 * reads, so this only guards against a check it missed. */
static unsigned get16(const struct tiff *t, unsigned long at) {
    if (!fits(t, at, 2)) return 0;
    const unsigned char *p = t->base + at;
    return t->big_endian ? (unsigned)(p[0] << 8 | p[1]) : (unsigned)(p[1] << 8 | p[0]);
}

static uint32_t get32(const struct tiff *t, unsigned long at) {
    uint32_t high = get16(t, t->big_endian ? at : at + 2);
    uint32_t low = get16(t, t->big_endian ? at + 2 : at);
    return high << 16 | low;
}

static long rational(const struct tiff *t, unsigned long at, int is_signed) {
    uint32_t num = get32(t, at);
    uint32_t den = get32(t, at + 4);
    if (den == 0) return 0;
    /* in 64 bits: INT32_MIN / -1 does not fit 32 */
    if (is_signed) return (long)((int64_t)(int32_t)num / (int32_t)den);
    return (long)(num / den);
}

/* The field as an integer; strings and floats count as 0, which is no
 * orientation at all. */
static long value_of(const struct tiff *t, unsigned long at, unsigned format) {
    if (!fits(t, at, format_size[format])) return 0;
    switch (format) {
        case 1:
            return t->base[at];
        case 3:
            return (long)get16(t, at);
        case 4:
            return (long)get32(t, at);
        case 5:
            return rational(t, at, 0);
        case 6:
            return (signed char)t->base[at];
        case 8:
            return (int16_t)get16(t, at);
        case 9:
            return (int32_t)get32(t, at);
        case 10:
            return rational(t, at, 1);
        default:
            return 0;
    }
}

static void walk_ifd(struct tiff *t, unsigned long dir, int depth);

/* The value is read only from the bytes the field has for it: its own four
 * when it fits there, else the ones at its offset.  A RATIONAL of count 0
 * fits in none, and jhead would read it from the next entry (or past the
 * block): it counts as the tag met, with no orientation. */
static void note_orientation(struct tiff *t, unsigned long value, unsigned format, unsigned long room) {
    if (t->orientations_seen == 0) t->orientation = format_size[format] <= room ? value_of(t, value, format) : 0;
    if (t->orientations_seen < 2) t->orientations_seen++;
}

static void read_entry(struct tiff *t, unsigned long entry, int depth) {
    unsigned tag = get16(t, entry);
    unsigned format = get16(t, entry + 2);
    uint32_t components = get32(t, entry + 4);
    if (components > 0x10000 || format < 1 || format > 12) return;
    unsigned long bytes = components * format_size[format];
    unsigned long value = entry + 8;
    if (bytes > 4) {
        value = get32(t, entry + 8);
        if (value > 65536 || value + bytes > t->length) return;
    }
    if (tag == TAG_ORIENTATION) {
        note_orientation(t, value, format, bytes > 4 ? bytes : 4);
    } else if (tag == TAG_EXIF_IFD || tag == TAG_INTEROP_IFD) {
        uint32_t sub = get32(t, value);
        if (sub <= t->length) walk_ifd(t, sub, depth + 1);
    }
}

/* Books the directory at `dir` of `count` entries for walking: false, with
 * the fault noted, when it was walked before or the walk has gone past
 * what a block holds. */
static int book_directory(struct tiff *t, unsigned long dir, unsigned long count) {
    for (int i = 0; i < t->directories; i++) {
        if (t->visited[i] == dir) {
            t->faults |= EXIF_LOOPED;
            return 0;
        }
    }
    if (t->directories == MAX_DIRECTORIES || t->entries + count > MAX_ENTRIES) {
        t->faults |= EXIF_OVERSIZED;
        return 0;
    }
    t->visited[t->directories++] = dir;
    t->entries += count;
    return 1;
}

static void walk_ifd(struct tiff *t, unsigned long dir, int depth) {
    if (depth > MAX_NESTING || dir + 2 > t->length) return;
    unsigned long count = get16(t, dir);
    unsigned long end = dir + 2 + 12 * count;
    /* jhead accepts a directory cut just before or inside its next link */
    if (end + 4 > t->length && end + 2 != t->length && end != t->length) return;
    if (!book_directory(t, dir, count)) return;
    for (unsigned long i = 0; i < count; i++) read_entry(t, dir + 2 + 12 * i, depth);
    if (end + 4 <= t->length) {
        uint32_t next = get32(t, end);
        if (next != 0 && next + 2 <= t->length) walk_ifd(t, next, depth + 1);
    }
}

/* Walks one APP1 section.  As in jhead, the first orientation tag of a
 * block replaces whatever the blocks before it gave. */
static void read_exif(const unsigned char *data, unsigned long length, long *orientation, int *faults) {
    static const unsigned char header[6] = {'E', 'x', 'i', 'f', 0, 0};
    if (length < sizeof header + 8 || memcmp(data, header, sizeof header) != 0) return;
    struct tiff t;
    memset(&t, 0, sizeof t);
    t.base = data + sizeof header;
    t.length = length - sizeof header;
    t.orientation = *orientation;
    if (memcmp(t.base, "MM", 2) == 0)
        t.big_endian = 1;
    else if (memcmp(t.base, "II", 2) != 0)
        return;
    if (get16(&t, 2) != 0x2a) return;
    walk_ifd(&t, get32(&t, 4), 0);
    *orientation = t.orientation;
    *faults |= t.faults;
}

static int is_sof(int marker) {
    /* SOF0..SOF15 less DHT (C4), JPG (C8) and DAC (CC) */
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

static void read_size(const unsigned char *data, long length, struct jpeg_info *info) {
    if (length < 5) return;
    info->height = data[1] << 8 | data[2];
    info->width = data[3] << 8 | data[4];
    info->components = length > 5 ? data[5] : 0;
}

static int next_marker(FILE *in) {
    for (int i = 0; i < MAX_FILL_BYTES; i++) {
        int c = getc(in);
        if (c != 0xFF) return c;
    }
    return EOF;
}

/* Reads one section into a buffer of its own size, so that a sanitizer
 * sees any read past it.  Returns the buffer (to be freed) and sets
 * *length to the section's length without the length field, or returns
 * NULL when the file ends inside it or the length is impossible. */
static unsigned char *read_section(FILE *in, long *length) {
    int high = getc(in);
    int low = getc(in);
    if (high == EOF || low == EOF) return NULL;
    *length = ((long)high << 8 | low) - 2;
    if (*length < 0) return NULL;
    unsigned char *data = malloc(*length > 0 ? (size_t)*length : 1);
    if (data != NULL && fread(data, 1, (size_t)*length, in) != (size_t)*length) {
        free(data);
        data = NULL;
    }
    return data;
}

/* Adds one APP2 section to the profile when it is an ICC chunk. */
static void read_icc_chunk(const unsigned char *data, unsigned long length, struct jpeg_icc *icc) {
    static const unsigned char header[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
    if (length < sizeof header + 2 || memcmp(data, header, sizeof header) != 0 || icc->broken) return;
    int sequence = data[sizeof header], total = data[sizeof header + 1];
    if (icc->chunks == 0) icc->total = total;
    if (sequence != icc->chunks + 1 || total != icc->total || sequence > total) {
        icc->broken = 1;
        return;
    }
    size_t bytes = length - sizeof header - 2;
    unsigned char *grown = realloc(icc->data, icc->length + bytes + 1);
    if (grown == NULL) {
        icc->broken = 1;
        return;
    }
    memcpy(grown + icc->length, data + sizeof header + 2, bytes);
    icc->data = grown;
    icc->length += bytes;
    icc->chunks++;
}

/* A profile is kept only from a header read to its end, when every chunk
 * it announced came, with bytes. */
static void finish_icc(struct jpeg_icc *icc, int status) {
    if (status != 0 || icc->broken || icc->chunks == 0 || icc->chunks != icc->total || icc->length == 0) {
        free(icc->data);
        icc->data = NULL;
        icc->length = 0;
    }
}

void jpeg_icc_free(struct jpeg_icc *icc) {
    free(icc->data);
    memset(icc, 0, sizeof *icc);
}

int jpeg_info_read(FILE *in, struct jpeg_info *info) { return jpeg_header_read(in, info, NULL); }

/* Reads the sections up to the start of scan: 0, or -1 when the file
 * ends before it or ends its image there. */
static int read_sections(FILE *in, struct jpeg_info *info, struct jpeg_icc *icc, long *orientation) {
    for (int done = 0; !done;) {
        int marker = next_marker(in);
        long length = 0;
        unsigned char *data = marker == EOF ? NULL : read_section(in, &length);
        if (data == NULL || marker == MARKER_EOI) {
            free(data);
            return -1;
        }
        done = marker == MARKER_SOS;
        if (is_sof(marker))
            read_size(data, length, info);
        else if (marker == MARKER_APP1)
            read_exif(data, (unsigned long)length, orientation, &info->exif_faults);
        else if (marker == MARKER_APP2 && icc != NULL)
            read_icc_chunk(data, (unsigned long)length, icc);
        free(data);
    }
    return 0;
}

int jpeg_header_read(FILE *in, struct jpeg_info *info, struct jpeg_icc *icc) {
    long orientation = 0;
    memset(info, 0, sizeof *info);
    if (icc != NULL) memset(icc, 0, sizeof *icc);
    if (getc(in) != 0xFF || getc(in) != MARKER_SOI) return -1;
    int status = read_sections(in, info, icc, &orientation);
    if (icc != NULL) finish_icc(icc, status);
    if (status != 0) return -1;
    if (orientation >= 1 && orientation <= 8) info->orientation = (int)orientation;
    return info->width > 0 && info->height > 0 ? 0 : -1;
}
