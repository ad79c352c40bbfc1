// The program runner: the program and its arguments go to exec as they
// are, so no shell ever sees them.  The program's process is made as the
// image library makes a tool's (tools/spawn.h), with the environment and
// file mode mask of the runner's caller.
#include "platform/include/oStrel_platform.h"
#include "tools/spawn.h"

#include <alloca.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstddef>

namespace {

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFSIGNALED(status)) return -2;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -3;
}

// Runs argv[0] with argv and waits.  The program's start is reported
// through a pipe that exec closes: a byte on it means exec failed.
int run(const char *const argv[]) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    pid_t pid = imr::fork_tool({environ, false, -1});
    if (pid == 0) imr::exec_tool(argv, report[1]);
    close(report[1]);
    char failed = 0;
    bool started = pid > 0 && read(report[0], &failed, 1) == 0;
    close(report[0]);
    if (pid < 0) return -1;
    int result = wait_for(pid);
    return started ? result : -1;
}

}  // namespace

extern "C" NAS_EXPORT int dulk_exec(int, int, int, const char *program, ...) {
    if (!program) return -1;
    va_list args;
    va_start(args, program);
    size_t count = 1;
    while (va_arg(args, const char *)) ++count;
    va_end(args);
    // on the stack: the runner may be called in a child just forked from a
    // process of several threads, where nothing should allocate
    const char **argv = static_cast<const char **>(alloca((count + 1) * sizeof *argv));
    argv[0] = program;
    va_start(args, program);
    for (size_t i = 1; i < count; ++i) argv[i] = va_arg(args, const char *);
    va_end(args);
    argv[count] = nullptr;
    return run(argv);
}
