// The one way the library runs a tool: fork, limits in the child, exec.
#include "tools/runner.h"
#include "tools/limits.h"
#include "tools/tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

namespace imr {

namespace {

namespace tools = imr::tools;

// Whether the tools this thread starts run single-threaded.
thread_local bool t_single_threaded_tools = false;

// A file a tool makes is its owner's alone; whoever hands it out opens
// its mode.  The files of a build in the shared temp area are made private
// before any tool writes them, and stay so should a tool make one anew.
constexpr mode_t kToolUmask = 077;

// What tells the tools to use one thread.
const char *const kOneThread[] = {"MAGICK_THREAD_LIMIT=1", "OMP_NUM_THREADS=1"};

// The environment for a tool: the process's, and the one-thread settings
// in front when this thread asks for them.  Made before fork.
std::vector<char *> tool_environment() {
    std::vector<char *> env;
    if (t_single_threaded_tools)
        for (const char *setting : kOneThread) env.push_back(const_cast<char *>(setting));
    for (char **e = environ; *e; ++e) env.push_back(*e);
    env.push_back(nullptr);
    return env;
}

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

int wait_status(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

// Runs argv[0] with argv under the limits, standard output into *out when
// out is given; the wait status, or -1 when it could not start.
int run_limited(const char *const argv[], std::string *out) {
    int pipe_fds[2] = {-1, -1};
    if (out && pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
    std::vector<char *> env = tool_environment();
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        apply_tool_limits();
        umask(kToolUmask);
        if (out) dup2(pipe_fds[1], 1);
        execve(argv[0], const_cast<char *const *>(argv), env.data());
        // as a shell tells them apart: no such program, or one it cannot run
        _exit(errno == ENOENT || errno == ENOTDIR ? 127 : 126);
    }
    if (out) {
        close(pipe_fds[1]);
        if (pid > 0) *out = drain(pipe_fds[0]);
        close(pipe_fds[0]);
    }
    return pid < 0 ? -1 : wait_status(pid);
}

}  // namespace

ToolThreads::ToolThreads(bool single) : before_(t_single_threaded_tools) {
    if (single) t_single_threaded_tools = true;
}

ToolThreads::~ToolThreads() { t_single_threaded_tools = before_; }

int run_shell(const std::string &command) {
    const char *argv[] = {tools::kShell, "-c", command.c_str(), nullptr};
    return run_limited(argv, nullptr);
}

int run_program(const std::vector<std::string> &argv, std::string *out) {
    if (argv.empty()) return -1;
    std::vector<const char *> args;
    for (const std::string &arg : argv) args.push_back(arg.c_str());
    args.push_back(nullptr);
    return run_limited(args.data(), out);
}

}  // namespace imr
