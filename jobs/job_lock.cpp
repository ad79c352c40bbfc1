// The lock file names the job working on a folder:
// "pid=%ldpage_num=%dsorttype=%d", no line end.  It excludes nothing.
#include "files/files.h"
#include "include/ImR.h"
#include "jobs/jobs.h"
#include "places.h"
#include "store/dirs.h"
#include "store/layout.h"
#include "store/store.h"
#include "text/format.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace {

std::string job_text(long pid, int page_num, int sorttype) {
    return imr::format("pid=%ldpage_num=%dsorttype=%d", pid, page_num, sorttype);
}

}  // namespace

namespace imr {

// Whatever is planted in the lock file's place (a link, a FIFO, a second
// name of another file) is left.
void create_lock_at(int dir_fd, int page_num, int sorttype) {
    rewrite_at(dir_fd, kLockFile, job_text(static_cast<long>(getpid()), page_num, sorttype));
}

void remove_lock_at(int dir_fd) { unlinkat(dir_fd, kLockFile, 0); }

}  // namespace imr

// Only in a folder inside its share.
extern "C" IMR_EXPORT void create_lock_file(const char *folder, int page_num, int sorttype) {
    if (!folder) return;
    imr::Fd dir = imr::open_folder(folder);
    if (dir.ok()) imr::create_lock_at(dir.get(), page_num, sorttype);
}

extern "C" IMR_EXPORT void remove_lock_file(const char *folder) {
    if (!folder) return;
    imr::Fd dir = imr::open_folder(folder);
    if (dir.ok()) imr::remove_lock_at(dir.get());
}

extern "C" IMR_EXPORT int get_imr_daemon_pid(void) {
    FILE *f = std::fopen(IMR_PLACE_PID_FILE, "re");
    if (!f) return -1;
    long pid = 0;
    bool read = std::fscanf(f, "%ld", &pid) == 1;
    std::fclose(f);
    if (!read || pid <= 0 || pid > INT32_MAX) return -1;
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return -1;
    return static_cast<int>(pid);
}

extern "C" IMR_EXPORT int ImR_Is_The_Same_Job(const char *folder, int page_num, int sorttype) {
    if (!folder) return 0;
    imr::Fd dir = imr::open_folder(folder);
    FILE *f = dir.ok() ? imr::read_stream_at(dir.get(), imr::kLockFile) : nullptr;
    if (!f) return 0;
    char line[1280];
    bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    return read && job_text(get_imr_daemon_pid(), page_num, sorttype) == line;
}
