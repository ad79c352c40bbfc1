/* jhead for the photo service: prints "W x H" and, when the image has an
 * EXIF orientation, "Orientation: N", then runs Debian's jhead with the same
 * arguments in its place, so its report and exit status follow unchanged.
 *
 * The two lines come from reading the JPEG header here rather than from
 * parsing jhead's text: a file name is printed inside that text and could
 * pose as a size line, and reading it here costs no pipe and no extra
 * process.
 *
 * A file whose EXIF directories loop back on themselves, or hold more than
 * an EXIF block can, never reaches Debian's jhead: its walk of such a block
 * does not end in any useful time.  The two lines are still printed, then
 * the reason on stderr, and the exit status is 1. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "jpeg_info.h"

#ifndef IMR_DEBIAN_JHEAD
#define IMR_DEBIAN_JHEAD "/usr/bin/jhead"
#endif

/* jhead's options that take the next argument as their value. */
static const char *const options_with_value[] = {
    "-te", "-cs", "-ci", "-cl", "-st", "-rt", "-tf", "-model", "-quality", "-cmd",
};

static int takes_value(const char *option) {
    for (size_t i = 0; i < sizeof options_with_value / sizeof options_with_value[0]; i++)
        if (strcmp(option, options_with_value[i]) == 0) return 1;
    return 0;
}

/* Where the files begin: like jhead, everything up to the first argument
 * not starting with '-' is an option. */
static int first_file(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] != '-') return i;
        if (takes_value(argv[i])) i++;
    }
    return argc;
}

/* Reads the header of the regular file at `path`: 0 and `info` filled when
 * it is a JPEG, -1 otherwise.  A FIFO or device is left alone: reading it
 * would drain the stream that jhead is to read. */
static int read_header(const char *path, struct jpeg_info *info) {
    memset(info, 0, sizeof *info);
    FILE *in = fopen(path, "rbe");
    if (in == NULL) return -1;
    struct stat st;
    int status = -1;
    if (fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode)) status = jpeg_info_read(in, info);
    fclose(in);
    return status;
}

static void print_summary(const struct jpeg_info *info) {
    printf("%d x %d\n", info->width, info->height);
    if (info->orientation != 0) printf("Orientation: %d\n", info->orientation);
}

static const struct {
    int fault;
    const char *text;
} fault_texts[] = {
    {EXIF_LOOPED, "its EXIF directories loop back on themselves"},
    {EXIF_OVERSIZED, "its EXIF has more directories or entries than any photo's"},
};

/* True, with the reason on stderr, when Debian's jhead must not walk the
 * EXIF of the file at `path`. */
static int faulty_exif(const char *path, const struct jpeg_info *info) {
    for (size_t i = 0; i < sizeof fault_texts / sizeof fault_texts[0]; i++) {
        if (info->exif_faults & fault_texts[i].fault) {
            fflush(stdout);
            fprintf(stderr, "jhead: %s: %s; not passed to %s\n", path, fault_texts[i].text, IMR_DEBIAN_JHEAD);
            return 1;
        }
    }
    return 0;
}

int main(int argc, char **argv) {
    int first = first_file(argc, argv);
    int refused = 0;
    for (int i = first; i < argc && !refused; i++) {
        struct jpeg_info info;
        int is_jpeg = read_header(argv[i], &info) == 0;
        if (i == first && is_jpeg) print_summary(&info);
        refused = faulty_exif(argv[i], &info);
    }
    fflush(stdout);
    if (refused) return 1;
    execv(IMR_DEBIAN_JHEAD, argv);
    fprintf(stderr, "jhead: cannot run %s: %s\n", IMR_DEBIAN_JHEAD, strerror(errno));
    return 127;
}
