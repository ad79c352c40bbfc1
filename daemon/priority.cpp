/*
 * Puts threads and processes in the background by their ids, which it reads from /proc.
 * lower_stopped_work() first lowers this process's own threads, then groups the processes by
 * parent and goes down that tree from its own pid, so that tools started by tools are reached too.
 */
#include "priority.h"

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace imrd {
namespace {

// The numeric names in a /proc directory.
std::vector<pid_t> ids_in(const char *dir) {
    std::vector<pid_t> ids;
    DIR *d = opendir(dir);
    if (!d) return ids;
    while (const struct dirent *entry = readdir(d)) {
        char *end = nullptr;
        long id = std::strtol(entry->d_name, &end, 10);
        // Passes over names such as "self" or ".", which are not a number to their end.
        if (id > 0 && end && *end == '\0') ids.push_back(static_cast<pid_t>(id));
    }
    closedir(d);
    return ids;
}

// The parent of pid, 0 when it cannot be read.  The name in the stat line
// may hold anything, so the fields are read after its last ')'.
pid_t parent_of(pid_t pid) {
    char path[64], line[1024];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", static_cast<long>(pid));
    FILE *f = std::fopen(path, "re");
    if (!f) return 0;
    size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = '\0';
    const char *close = std::strrchr(line, ')');
    long parent = 0;
    // In "12 (a) b) S 7" the last ')' is the one before S; the state letter is skipped and 7 is
    // the parent.
    return close && std::sscanf(close + 1, " %*c %ld", &parent) == 1 ? static_cast<pid_t>(parent) : 0;
}

}  // namespace

pid_t thread_id() { return static_cast<pid_t>(syscall(SYS_gettid)); }

void lower(pid_t id) {
    // On Linux this takes a thread id too and then changes that thread alone.
    setpriority(PRIO_PROCESS, static_cast<id_t>(id), kBackgroundNice);
    const struct sched_param none = {};
    sched_setscheduler(id, SCHED_IDLE, &none);
}

void lower_stopped_work(const std::set<pid_t> &keep) {
    for (pid_t tid : ids_in("/proc/self/task"))
        if (!keep.count(tid)) lower(tid);
    std::map<pid_t, std::vector<pid_t>> children;
    // A process that ended meanwhile has parent 0 and so stays out of the walk from getpid().
    for (pid_t pid : ids_in("/proc")) children[parent_of(pid)].push_back(pid);
    std::vector<pid_t> below = children[getpid()];
    while (!below.empty()) {
        pid_t pid = below.back();
        below.pop_back();
        lower(pid);
        for (pid_t child : children[pid]) below.push_back(child);
    }
}

}  // namespace imrd
