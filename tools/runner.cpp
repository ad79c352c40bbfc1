// The one way the library runs a tool: a child that borrows the library's
// memory, the tool's setup there, exec; or for the platform's runner,
// which execs the tool itself, fork and the setup in the child.
#include "tools/runner.h"
#include "files/fd.h"
#include "tools/spawn.h"
#include "tools/tools.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace imr {

namespace {

namespace tools = imr::tools;

// Whether the tools this thread starts run single-threaded.
thread_local bool t_single_threaded_tools = false;

// The file whose descriptor the tools this thread starts keep open, or
// null.
thread_local const FileForTools *t_kept = nullptr;

// Where a process finds its own descriptors by number.
constexpr const char *kOwnFds = "/proc/self/fd/";

// What tells the tools to use one thread.
const char *const kOneThread[] = {"MAGICK_THREAD_LIMIT=1", "OMP_NUM_THREADS=1"};

// Who starts the tool's program in the child: the library execs it, the
// platform's runner starts it from there.
enum class Starter { kLibrary, kPlatform };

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

// How the process of every tool is set up, decided here for both starters:
// the tools' limits and the environment of tool_environment, always.  The
// files the library's tools make are private (the files of a build in the
// shared temp area are made so before any tool writes them, and stay so
// should a tool make one anew); what a tool started through the platform's
// runner makes (an edit's output) gets the caller's mask, as that runner
// gives it.
ToolSetup setup_for(Starter starter, const std::vector<char *> &env, int out_fd) {
    ToolSetup setup = {env.data(), starter == Starter::kLibrary, out_fd};
    setup.kept_fd = t_kept ? t_kept->fd() : -1;
    return setup;
}

// The argument vector of a program, for exec.
std::vector<const char *> exec_args(const std::vector<std::string> &argv) {
    std::vector<const char *> args;
    for (const std::string &arg : argv) args.push_back(arg.c_str());
    args.push_back(nullptr);
    return args;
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

// The platform runner's result from its child, which writes it at once
// (a pipe takes a write of up to PIPE_BUF bytes whole); read as soon as it
// is there, so that no other child holding the pipe (forked meanwhile by
// another thread) is waited for.  False when the child ended without it.
bool read_result(int fd, int *result) {
    ssize_t n;
    do n = read(fd, result, sizeof *result);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(sizeof *result);
}

int wait_status(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return status;
}

// Runs argv[0] with argv, standard output into *out when out is given; the
// wait status, or -1 when it could not start.
int run_limited(const char *const argv[], std::string *out) {
    int pipe_fds[2] = {-1, -1};
    if (out && pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
    std::vector<char *> env = tool_environment();
    std::fflush(stdout);
    pid_t pid = spawn_tool(setup_for(Starter::kLibrary, env, out ? pipe_fds[1] : -1), argv);
    if (out) {
        close(pipe_fds[1]);
        if (pid > 0) *out = drain(pipe_fds[0]);
        close(pipe_fds[0]);
    }
    return pid < 0 ? -1 : wait_status(pid);
}

// Starts each program with its standard input from the one before, its
// output into the next (the last one's output and messages into dropped);
// the pids of those started, fewer than the programs when one could not
// start.
std::vector<pid_t> start_pipeline(const std::vector<std::vector<const char *>> &args, const std::vector<char *> &env,
                                  int dropped) {
    std::vector<pid_t> pids;
    int in = -1;  // the read end of the pipe from the program before
    for (size_t i = 0; i < args.size(); ++i) {
        bool last = i + 1 == args.size();
        int pipe_fds[2] = {-1, -1};
        if (!last && pipe2(pipe_fds, O_CLOEXEC) != 0) break;
        ToolSetup setup = setup_for(Starter::kLibrary, env, last ? dropped : pipe_fds[1]);
        setup.in_fd = in;
        if (last) setup.err_fd = dropped;
        pid_t pid = spawn_tool(setup, args[i].data());
        if (in >= 0) close(in);
        if (!last) close(pipe_fds[1]);
        in = pipe_fds[0];
        if (pid < 0) break;
        pids.push_back(pid);
    }
    if (in >= 0) close(in);
    return pids;
}

// The platform's runner says -1 when the tool could not start.
constexpr int kPlatformNotStarted = -1;

}  // namespace

ToolThreads::ToolThreads(bool single) : before_(t_single_threaded_tools) {
    if (single) t_single_threaded_tools = true;
}

ToolThreads::~ToolThreads() { t_single_threaded_tools = before_; }

// The descriptor above the standard streams, which a tool's setup may
// replace.
FileForTools::FileForTools(int fd, long long size) : fd_(fcntl(fd, F_DUPFD_CLOEXEC, 3)), size_(size) {
    if (!fd_.ok()) return;
    path_ = kOwnFds + std::to_string(fd_.get());
    if (access(path_.c_str(), R_OK) != 0) {  // no /proc to read it by
        fd_ = Fd();
        return;
    }
    t_kept = this;
}

FileForTools::~FileForTools() {
    if (t_kept == this) t_kept = nullptr;
}

long long checked_size(const char *path) { return path && t_kept && t_kept->path() == path ? t_kept->size() : -1; }

int run_shell(const ShellLine &command) {
    const char *argv[] = {tools::kShell, "-c", command.text().c_str(), nullptr};
    return run_limited(argv, nullptr);
}

int run_program(const std::vector<std::string> &argv, std::string *out) {
    if (argv.empty()) return -1;
    return run_limited(exec_args(argv).data(), out);
}

int run_pipeline(const std::vector<Argv> &programs) {
    for (const Argv &argv : programs)
        if (argv.empty()) return -1;
    Fd dropped(open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (programs.empty() || !dropped.ok()) return -1;
    std::vector<std::vector<const char *>> args;  // made before fork, as the environment
    for (const Argv &argv : programs) args.push_back(exec_args(argv));
    std::vector<char *> env = tool_environment();
    std::fflush(stdout);
    std::vector<pid_t> pids = start_pipeline(args, env, dropped.get());
    int status = -1;
    for (pid_t pid : pids) status = wait_status(pid);
    return pids.size() == programs.size() ? status : -1;
}

int run_platform_call(int (*call)(void *context), void *context) {
    int result_fds[2];
    if (pipe2(result_fds, O_CLOEXEC) != 0) return kPlatformNotStarted;
    std::vector<char *> env = tool_environment();
    std::fflush(stdout);
    pid_t pid = fork_tool(setup_for(Starter::kPlatform, env, -1));
    if (pid == 0) {
        int result = call(context);
        ssize_t ignored = write(result_fds[1], &result, sizeof result);
        (void)ignored;
        _exit(0);
    }
    close(result_fds[1]);
    int result = 0;
    bool reported = pid > 0 && read_result(result_fds[0], &result);
    close(result_fds[0]);
    if (pid > 0) wait_status(pid);
    return reported ? result : kPlatformNotStarted;
}

}  // namespace imr
