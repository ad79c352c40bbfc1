/* cjpeg for the photo service: Debian's cjpeg reads only the old BMP
 * headers (OS/2's and the 40-byte one) at 8, 24 or 32 bits, uncompressed,
 * while most BMPs written today carry a V4 or V5 header, and others a
 * 1- or 4-bit palette, 16 bits or RLE.  So when the input starts with
 * the BMP magic "BM", ImageMagick decodes it (the kit's convert beside this
 * program, under the kit's policy) into a PPM that Debian's cjpeg
 * compresses with the same switches; the command line, -outfile and the
 * exit status stay cjpeg's, and a failed decode never ends in success.
 * Any other input goes to Debian's cjpeg with argv untouched.
 *
 * ImageMagick reads the BMP on its standard input ("BMP:-"), the file
 * opened here, so no file name ever reaches its name parsing.  Input that
 * is not a regular file by name, or a command line that cjpeg refuses,
 * is left to Debian's cjpeg and its own messages. */
#define _POSIX_C_SOURCE 200809L

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "kit_dir.h"

#ifndef IMR_DEBIAN_CJPEG
#define IMR_DEBIAN_CJPEG "/usr/bin/cjpeg"
#endif

/* cjpeg's switches that take the next argument as their value.  cjpeg
 * takes any prefix of a switch's name, in either case, that has at least
 * `least` letters; none of these prefixes selects another switch first. */
static const struct {
    const char *name;
    size_t least;
} valued_switches[] = {
    {"dct", 2},     {"icc", 1},     {"maxmemory", 3}, {"outfile", 4}, {"quality", 1}, {"qslots", 2},
    {"qtables", 2}, {"restart", 1}, {"sample", 2},    {"scans", 4},   {"smooth", 2},
};

static int abbreviates(const char *arg, const char *name, size_t least) {
    size_t n = 0;
    for (; arg[n] != '\0'; n++)
        if (name[n] == '\0' || tolower((unsigned char)arg[n]) != name[n]) return 0;
    return n >= least;
}

static int takes_value(const char *arg) {
    for (size_t i = 0; i < sizeof valued_switches / sizeof valued_switches[0]; i++)
        if (abbreviates(arg + 1, valued_switches[i].name, valued_switches[i].least)) return 1;
    return 0;
}

/* Where cjpeg finds its input in argv: the file's index, 0 for standard
 * input, -1 for a command line cjpeg refuses (a switch without its value,
 * a second file). */
static int input_index(int argc, char **argv) {
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++)
        if (takes_value(argv[i]) && ++i >= argc) return -1;
    if (i >= argc) return 0;
    return i == argc - 1 ? i : -1;
}

static _Noreturn void run_debian(char **argv) {
    execv(IMR_DEBIAN_CJPEG, argv);
    fprintf(stderr, "cjpeg: cannot run %s: %s\n", IMR_DEBIAN_CJPEG, strerror(errno));
    exit(127);
}

static int is_bmp_magic(const char *head, ssize_t n) { return n == 2 && head[0] == 'B' && head[1] == 'M'; }

static int set_cloexec(int fd) { return fcntl(fd, F_SETFD, FD_CLOEXEC); }

/* The named input open for reading when it is a regular file holding a
 * BMP, else -1. */
static int named_bmp(const char *path) {
    struct stat st;
    char head[2];
    /* a FIFO or device would hand cjpeg a stream already read from */
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    int fd = open(path, O_RDONLY | O_NOCTTY);
    if (fd < 0) return -1;
    if (set_cloexec(fd) == 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        is_bmp_magic(head, pread(fd, head, sizeof head, 0)))
        return fd;
    close(fd);
    return -1;
}

static int write_all(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return -1;
        data += n;
        size -= (size_t)n;
    }
    return 0;
}

/* Copies head, then the rest of standard input, to out; runs in a child. */
static _Noreturn void relay(const char *head, size_t size, int out) {
    char buf[65536];
    if (write_all(out, head, size) != 0) _exit(1);
    for (;;) {
        ssize_t n = read(0, buf, sizeof buf);
        if (n == 0) _exit(0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            fprintf(stderr, "cjpeg: cannot read standard input: %s\n", strerror(errno));
            _exit(1);
        }
        if (write_all(out, buf, (size_t)n) != 0) _exit(1);
    }
}

/* Reading the magic from a pipe or terminal takes it away: a child hands
 * it back, with the rest of the stream, through a new standard input. */
static void restore_stream(const char *head, size_t size) {
    int p[2];
    pid_t pid = -1;
    if (pipe(p) == 0 && (pid = fork()) == 0) {
        close(p[0]);
        relay(head, size, p[1]);
    }
    if (pid < 0 || dup2(p[0], 0) < 0) {
        fprintf(stderr, "cjpeg: cannot pass standard input on: %s\n", strerror(errno));
        exit(EXIT_FAILURE);
    }
    close(p[0]);
    close(p[1]);
}

static ssize_t read_head(char *head, size_t size) {
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(0, head + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        got += (size_t)n;
    }
    return (ssize_t)got;
}

/* Whether standard input holds a BMP; it stays where it was for whoever
 * reads it next. */
static int stdin_is_bmp(void) {
    char head[2];
    off_t at = lseek(0, 0, SEEK_CUR);
    if (at >= 0) return is_bmp_magic(head, pread(0, head, sizeof head, at));
    ssize_t n = read_head(head, sizeof head);
    if (n < 0) {
        fprintf(stderr, "cjpeg: cannot read standard input: %s\n", strerror(errno));
        exit(EXIT_FAILURE);
    }
    restore_stream(head, (size_t)n);
    return is_bmp_magic(head, n);
}

/* New descriptors must not land on standard ones the children rely on. */
static int standard_fds_open(void) {
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) < 0) return 0;
    return 1;
}

/* The program `name` in the kit's directory. */
static void kit_program(char *path, size_t size, const char *name) {
    char dir[PATH_MAX];
    kit_dir(dir, sizeof dir);
    snprintf(path, size, "%s/%s", dir, name);
}

static pid_t spawn(const char *path, char *const argv[], int in, int out) {
    pid_t pid = fork();
    if (pid == 0) {
        if ((in != 0 && dup2(in, 0) < 0) || (out != 1 && dup2(out, 1) < 0)) {
            fprintf(stderr, "cjpeg: cannot set up %s: %s\n", path, strerror(errno));
            _exit(127);
        }
        execv(path, argv);
        fprintf(stderr, "cjpeg: cannot run %s: %s\n", path, strerror(errno));
        _exit(127);
    }
    if (pid < 0) fprintf(stderr, "cjpeg: cannot start %s: %s\n", path, strerror(errno));
    return pid;
}

/* How child pid ended, as a shell tells it: its exit status, or 128 + N
 * for signal N. */
static int finish(pid_t pid) {
    int status;
    if (pid < 0) return 127;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) {
            fprintf(stderr, "cjpeg: cannot wait for a child: %s\n", strerror(errno));
            return 127;
        }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

/* convert reads the BMP on descriptor bmp and writes a PPM into a pipe;
 * Debian's cjpeg reads the pipe with argv's switches (argv without the
 * input file at index at, if any). */
static int encode_bmp(int argc, char **argv, int at, int bmp) {
    char convert[PATH_MAX + 16];
    kit_program(convert, sizeof convert, "convert");
    char *decode[] = {convert, "BMP:-", "PPM:-", NULL};
    char **encode = calloc((size_t)argc + 1, sizeof *encode);
    int p[2];
    if (encode == NULL || pipe(p) != 0 || set_cloexec(p[0]) != 0 || set_cloexec(p[1]) != 0) {
        fprintf(stderr, "cjpeg: cannot set up the BMP decoder: %s\n", strerror(errno));
        free(encode);
        return EXIT_FAILURE;
    }
    for (int i = 0, j = 0; i < argc; i++)
        if (i == 0 || i != at) encode[j++] = argv[i];
    pid_t decoder = spawn(convert, decode, bmp, p[1]);
    pid_t encoder = spawn(IMR_DEBIAN_CJPEG, encode, p[0], 1);
    close(p[0]);
    close(p[1]);
    int decoded = finish(decoder), encoded = finish(encoder);
    free(encode);
    /* cjpeg ends in success only once it has read a whole image; when it
     * stops reading before the decoder is done (-version, a second image),
     * the decoder's SIGPIPE is no failure */
    if (decoded == 0 || decoded == 128 + SIGPIPE) return encoded;
    fprintf(stderr, "cjpeg: ImageMagick could not decode the BMP input (status %d)\n", decoded);
    return encoded != 0 ? encoded : EXIT_FAILURE;
}

int main(int argc, char **argv) {
    int at = argc > 0 && standard_fds_open() ? input_index(argc, argv) : -1;
    int bmp = at > 0 ? named_bmp(argv[at]) : at == 0 && stdin_is_bmp() ? 0 : -1;
    if (bmp < 0) run_debian(argv);
    return encode_bmp(argc, argv, at, bmp);
}
