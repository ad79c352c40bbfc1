/* jhead for the photo service: prints "W x H" and, when the image has an
 * EXIF orientation, "Orientation: N", then runs Debian's jhead with the same
 * arguments in its place, so its report and exit status follow unchanged.
 *
 * The two lines come from reading the JPEG header here rather than from
 * parsing jhead's text: a file name is printed inside that text and could
 * pose as a size line, and reading it here costs no pipe and no extra
 * process. */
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

static int takes_value(const char *option)
{
    for (size_t i = 0; i < sizeof options_with_value / sizeof options_with_value[0]; i++)
        if (strcmp(option, options_with_value[i]) == 0)
            return 1;
    return 0;
}

/* The first file jhead will report on: like jhead, everything up to the
 * first argument not starting with '-' is an option. */
static const char *first_file(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        if (argv[i][0] != '-')
            return argv[i];
        if (takes_value(argv[i]))
            i++;
    }
    return NULL;
}

static void print_summary(const char *path)
{
    FILE *in = fopen(path, "rbe");
    if (in == NULL)
        return;
    struct stat st;
    struct jpeg_info info;
    /* a FIFO or device would hand jhead a stream we had already drained */
    if (fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode) && jpeg_info_read(in, &info) == 0) {
        printf("%d x %d\n", info.width, info.height);
        if (info.orientation != 0)
            printf("Orientation: %d\n", info.orientation);
    }
    fclose(in);
}

int main(int argc, char **argv)
{
    const char *file = first_file(argc, argv);
    if (file != NULL)
        print_summary(file);
    fflush(stdout);
    execv(IMR_DEBIAN_JHEAD, argv);
    fprintf(stderr, "jhead: cannot run %s: %s\n", IMR_DEBIAN_JHEAD, strerror(errno));
    return 127;
}
