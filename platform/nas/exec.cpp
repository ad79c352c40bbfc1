// The program runner: the program and its arguments go to exec as they
// are, so no shell ever sees them.
#include "platform/include/oStrel_platform.h"
#include "tools/limits.h"

#include <fcntl.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdarg>
#include <vector>

extern char **environ;

namespace {

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    if (WIFSIGNALED(status)) return -2;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -3;
}

}  // namespace

extern "C" NAS_EXPORT int dulk_exec(int, int, int, const char *program, ...) {
    if (!program) return -1;
    std::vector<char *> argv{const_cast<char *>(program)};
    va_list args;
    va_start(args, program);
    while (const char *arg = va_arg(args, const char *)) argv.push_back(const_cast<char *>(arg));
    va_end(args);
    argv.push_back(nullptr);
    // the program's start is reported through a pipe that exec closes: a
    // byte on it means exec failed
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        imr::apply_tool_limits();
        execv(program, argv.data());
        ssize_t ignored = write(report[1], "x", 1);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    char failed = 0;
    bool started = pid > 0 && read(report[0], &failed, 1) == 0;
    close(report[0]);
    if (pid < 0) return -1;
    int result = wait_for(pid);
    return started ? result : -1;
}
