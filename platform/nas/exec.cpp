// The program runner: the program and its arguments go to posix_spawn as
// they are, so no shell ever sees them.
#include "platform/include/oStrel_platform.h"

#include <spawn.h>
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
    pid_t pid;
    if (posix_spawn(&pid, program, nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return wait_for(pid);
}
