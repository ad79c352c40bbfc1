// How the process of a tool is made, for the library's runner and the
// platform's alike: forked, set up in the child (the tools' limits, the
// environment, the file mode mask, standard input, output and error), then
// the program.
// Only calls that are safe after fork run in the child.
#pragma once

#include "tools/limits.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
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
    int in_fd = -1;      // its standard input, -1 for the starter's
    int err_fd = -1;     // its standard error, -1 for the starter's
    int kept_fd = -1;    // a descriptor (3 or above) it keeps open, or -1
};

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_ignore_thread_begin(void);
extern "C" void __tsan_ignore_thread_end(void);
#endif

// Gives the child of a fork its environment.  Only the forking thread runs
// in the child, so the write races with nothing; ThreadSanitizer, which
// keeps the history of the parent's other threads in the child, cannot
// tell, and is told here.
inline void set_child_environment(char *const *env) {
#if defined(__SANITIZE_THREAD__)
    __tsan_ignore_thread_begin();
#endif
    environ = const_cast<char **>(env);
#if defined(__SANITIZE_THREAD__)
    __tsan_ignore_thread_end();
#endif
}

// In the child: the tool's limits, mask, standard streams and kept
// descriptor.  System calls alone, which change nothing of the parent's
// memory.
inline void set_up_tool_process(const ToolSetup &setup) {
    apply_tool_limits();
    if (setup.private_files) umask(kPrivateUmask);
    const int redirects[][2] = {{setup.in_fd, 0}, {setup.out_fd, 1}, {setup.err_fd, 2}};
    for (const auto &redirect : redirects)
        if (redirect[0] >= 0) dup2(redirect[0], redirect[1]);
    if (setup.kept_fd >= 0) fcntl(setup.kept_fd, F_SETFD, 0);
}

// Forks.  The child, set up, gets 0; the caller the child's pid, or -1
// when there is none.
inline pid_t fork_tool(const ToolSetup &setup) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    set_up_tool_process(setup);
    set_child_environment(setup.env);
    return 0;
}

// Starts argv[0] with argv and setup's environment in a child set up as
// setup says, which borrows the caller's memory until the program starts
// (vfork): a caller of many threads pays no copy of its memory for each
// tool.  Signals stay blocked in the child until its handlers, which
// would run on the caller's memory, are back to their defaults, as exec
// leaves them.  The child's pid, or -1 when there is none; a program that
// cannot run ends its child as a shell tells the cases apart, 127 for no
// such program, 126 for one it cannot run.
inline pid_t spawn_tool(const ToolSetup &setup, const char *const argv[]) {
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pid_t pid = vfork();
    if (pid == 0) {
        for (int sig = 1; sig < NSIG; ++sig) {
            struct sigaction action;
            if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler != SIG_IGN && action.sa_handler != SIG_DFL)
                signal(sig, SIG_DFL);
        }
        sigprocmask(SIG_SETMASK, &before, nullptr);
        set_up_tool_process(setup);
        execve(argv[0], const_cast<char *const *>(argv), setup.env);
        _exit(errno == ENOENT || errno == ENOTDIR ? 127 : 126);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return pid;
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
