// The lock file names the job working on a folder:
// "pid=%ldpage_num=%dsorttype=%d", no line end.  It excludes nothing.
#include "files/files.h"
#include "include/ImR.h"
#include "jobs/jobs.h"
#include "store/layout.h"
#include "store/store.h"
#include "text/format.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>

namespace {

std::string lock_path(const char *folder) { return imr::join(folder, imr::kLockFile); }

std::string job_text(long pid, int page_num, int sorttype) {
    return imr::format("pid=%ldpage_num=%dsorttype=%d", pid, page_num, sorttype);
}

}  // namespace

extern "C" IMR_EXPORT void create_lock_file(const char *folder, int page_num, int sorttype) {
    if (!folder) return;
    // A symbolic link planted in the lock file's place is not followed.
    int fd = open(lock_path(folder).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return;
    std::string text = job_text(static_cast<long>(getpid()), page_num, sorttype);
    imr::write_all(fd, text.data(), text.size());
    close(fd);
}

extern "C" IMR_EXPORT void remove_lock_file(const char *folder) {
    if (folder) unlink(lock_path(folder).c_str());
}

extern "C" IMR_EXPORT int get_imr_daemon_pid(void) {
    FILE *f = std::fopen(IMR_DAEMON_PID_FILE, "re");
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
    FILE *f = std::fopen(lock_path(folder).c_str(), "re");
    if (!f) return 0;
    char line[1280];
    bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    return read && job_text(get_imr_daemon_pid(), page_num, sorttype) == line;
}
