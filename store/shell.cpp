// Command lines and temp names.
#include "store/store.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdarg>
#include <vector>

namespace imr {

std::string format(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    // The measuring call uses up args, so the writing call needs its own copy.
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    // The extra byte is for the terminator, which the returned string leaves out: "%d" with 42
    // measures 2 and allocates 3. A formatting error gives an empty string.
    std::vector<char> text(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size(), fmt, again);
    va_end(again);
    return std::string(text.data(), text.size() - 1);
}

int run_shell(const std::string &command) {
    // Text still buffered here would otherwise appear after the command's own output.
    std::fflush(stdout);
    return std::system(command.c_str());
}

FILE *open_pipe(const std::string &command) {
    std::fflush(stdout);
    return popen(command.c_str(), "re");
}

namespace {

std::string drain(int fd) {
    std::string text;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0)
            text.append(buf, static_cast<size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    return text;
}

}  // namespace

// True means the program was started and reaped, whatever its exit status; on false, *out is left
// untouched. No shell or PATH search is involved, so program must be a path.
bool read_output(const char *program, const char *arg, std::string *out) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    char *argv[] = {const_cast<char *>(program), const_cast<char *>(arg), nullptr};
    std::fflush(stdout);
    pid_t pid = 0;
    int started = posix_spawn(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // While this process holds the write end, drain would never see end of file.
    close(pipe_fds[1]);
    // Reading comes before waiting: a child that fills the pipe would block and never exit.
    if (started == 0) *out = drain(pipe_fds[0]);
    close(pipe_fds[0]);
    if (started != 0) return false;
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return true;
}

std::string reserve_temp_file(const char *templ, unsigned mode) {
    std::string name(templ);
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return "";
    // fchmod sets the bits exactly, whatever the umask.
    fchmod(fd, static_cast<mode_t>(mode));
    close(fd);
    return name;
}

unsigned creation_mode(unsigned mode) {
    // This mask stays in force when the status file or its Umask line is missing: 0666 then gives
    // 0644. Reading it there avoids umask(), which cannot query without also setting.
    unsigned mask = 022;
    FILE *status = std::fopen("/proc/self/status", "re");
    if (status) {
        char line[256];
        while (std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
        std::fclose(status);
    }
    return mode & ~mask;
}

}  // namespace imr
