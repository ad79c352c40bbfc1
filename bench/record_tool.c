/* A tool's stand-in that notes how it was run, then runs the tool.
 *
 * Laid at a tool path (the tool's own link moved to IMR_RECORDED_TOOLS
 * under the same name), it writes one file to IMR_TOOL_RECORD per run,
 * fields ended by NUL bytes: the tool's path, what its standard input is
 * (a file's path, or pipe:[inode]) and that file's size, what its
 * standard output is, the MAGICK_ and OMP_ settings of its environment,
 * then for each argument the argument and its size.  A size is that of
 * the regular file so named, "" for anything else.  An argument that
 * reads a descriptor of the tool's (/proc/self/fd/N, maybe after a
 * format such as "JPEG:") is noted with the path the descriptor leads to
 * in its place, and that file's size.  Only for the benchmarks, in their
 * sandbox. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

static void put(FILE *out, const char *field) {
    fputs(field, out);
    fputc('\0', out);
}

static void put_size(FILE *out, const char *path) {
    struct stat st;
    char size[32] = "";
    if (stat(path, &st) == 0 && S_ISREG(st.st_mode)) snprintf(size, sizeof size, "%lld", (long long)st.st_size);
    put(out, size);
}

static void put_fd(FILE *out, int fd, int with_size) {
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    target[n > 0 ? n : 0] = '\0';
    put(out, target);
    if (with_size) put_size(out, target);
}

/* arg with a descriptor it names replaced by the path that it leads to;
 * *file is where that path begins in the result (else the whole). */
static void resolve(const char *arg, char *out, size_t size, const char **file) {
    const char *fd = strstr(arg, "/proc/self/fd/");
    char target[PATH_MAX];
    ssize_t n = fd ? readlink(fd, target, sizeof target - 1) : -1;
    if (n <= 0) {
        snprintf(out, size, "%s", arg);
        *file = out;
        return;
    }
    target[n] = '\0';
    int prefix = (int)(fd - arg);
    snprintf(out, size, "%.*s%s", prefix, arg, target);
    *file = out + prefix;
}

static void put_settings(FILE *out) {
    for (char **e = environ; *e; ++e)
        if (strncmp(*e, "MAGICK_", 7) == 0 || strncmp(*e, "OMP_", 4) == 0) {
            fputs(*e, out);
            fputc(' ', out);
        }
    fputc('\0', out);
}

static void record(int argc, char **argv) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    char name[PATH_MAX];
    snprintf(name, sizeof name, "%s/%020lld-%d", IMR_TOOL_RECORD, (long long)now.tv_sec * 1000000000LL + now.tv_nsec,
             (int)getpid());
    FILE *out = fopen(name, "we");
    if (!out) return;
    put(out, argv[0]);
    put_fd(out, 0, 1);
    put_fd(out, 1, 0);
    put_settings(out);
    for (int i = 1; i < argc; ++i) {
        char arg[2 * PATH_MAX];
        const char *file;
        resolve(argv[i], arg, sizeof arg, &file);
        put(out, arg);
        put_size(out, file);
    }
    fclose(out);
}

int main(int argc, char **argv) {
    if (argc < 1) return 127;
    record(argc, argv);
    const char *base = strrchr(argv[0], '/');
    char tool[PATH_MAX];
    snprintf(tool, sizeof tool, "%s/%s", IMR_RECORDED_TOOLS, base ? base + 1 : argv[0]);
    execv(tool, argv);
    perror(tool);
    return 127;
}
