// The store's exported copy and time-stamp helpers.
#include "include/ImR.h"
#include "files/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

extern "C" IMR_EXPORT void mycopy(const char *src, const char *dst) {
    // O_NONBLOCK: a FIFO put in a photo's place reads as empty instead of
    // holding the caller for ever; regular files read as always.
    int in = open(src, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0) return;
    int out = open(dst, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        close(in);
        return;
    }
    imr::copy_fd(in, out, -1);
    fchmod(out, 0666);
    close(in);
    close(out);
}

extern "C" IMR_EXPORT int change_thumb_time(const char *from, const char *to) {
    if (!from || !to || !*from || !*to) return -1;
    struct stat from_st, to_st;
    if (stat(from, &from_st) != 0) return -2;
    // a link at `to` gets the times itself: nothing is written through it
    if (lstat(to, &to_st) != 0) return -3;
    struct timespec times[2] = {{from_st.st_atime, 0}, {from_st.st_mtime, 0}};
    utimensat(AT_FDCWD, to, times, AT_SYMLINK_NOFOLLOW);
    return 0;
}
