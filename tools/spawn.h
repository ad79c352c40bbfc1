// How the process of a tool is made, for the library's runner and the
// platform's alike: forked, set up in the child (the tools' limits, the
// environment, the file mode mask, standard output), then the program.
// Only calls that are safe after fork run in the child.
#pragma once

#include "tools/limits.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace imr {

// A file a tool makes is its owner's alone; whoever hands it out opens
// its mode.
constexpr mode_t kPrivateUmask = 077;

// What the child of a tool gets before the tool starts.
struct ToolSetup {
    char *const *env;    // its environment, made before fork
    bool private_files;  // the mask kPrivateUmask, else the starter's
    int out_fd;          // its standard output, -1 for the starter's
};

// Forks.  The child, set up, gets 0; the caller the child's pid, or -1
// when there is none.
inline pid_t fork_tool(const ToolSetup &setup) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    apply_tool_limits();
    if (setup.private_files) umask(kPrivateUmask);
    if (setup.out_fd >= 0) dup2(setup.out_fd, 1);
    environ = const_cast<char **>(setup.env);
    return 0;
}

// In the child: runs argv[0] with argv.  When it cannot, report_fd (if not
// -1) gets a byte and the child ends as a shell tells the cases apart: 127
// for no such program, 126 for one it cannot run.
[[noreturn]] inline void exec_tool(const char *const argv[], int report_fd) {
    execv(argv[0], const_cast<char *const *>(argv));
    int status = errno == ENOENT || errno == ENOTDIR ? 127 : 126;
    if (report_fd >= 0) {
        ssize_t ignored = write(report_fd, "x", 1);
        (void)ignored;
    }
    _exit(status);
}

}  // namespace imr
