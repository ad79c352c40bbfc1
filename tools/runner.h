// Running the image tools: the same limits, settings, output capture and
// status rules for every run, through the shell for the fixed pipelines and
// redirections (a ShellLine, nothing else), directly for a program and its
// arguments or for a pipeline of programs, or through the platform's
// program runner for the calls whose interface names it
// (tools/platform_runner.h).  runner.cpp alone decides
// how the process of a tool is set up, whichever way it is started.
#pragma once

#include "files/fd.h"
#include "tools/shell_line.h"

#include <string>
#include <vector>

namespace imr {

// Every tool runs under limits set in its process before it starts: CPU
// time, memory and the size of the files it writes (a tool over one ends
// as a failed run), and no core file.  Standard output is flushed first so
// that the library's lines and the tool's keep their order.

// While one lives, the tools this thread starts run single-threaded (when
// asked), whichever runner starts them: several builders at once gain
// nothing from the tools' own threads.  Only the creating thread is
// affected.
class ToolThreads {
  public:
    explicit ToolThreads(bool single);
    ~ToolThreads();
    ToolThreads(const ToolThreads &) = delete;
    ToolThreads &operator=(const ToolThreads &) = delete;

  private:
    bool before_;
};

// While one lives, the tools this thread starts can read the file open on
// fd by path(): a name under /proc/self/fd of a descriptor (3 or above)
// that each of them keeps open at its number.  The tools read the very
// file that was opened and checked, with no copy of it and no name that
// anybody could swap; nothing else sees the descriptor.  One at a time a
// thread; only the creating thread is affected.  Not ok() when there is no
// such name to be had.  size is the file's size as it was checked: its
// owner may grow it meanwhile, so what the library itself reads of it by
// path() takes no more (checked_size).
class FileForTools {
  public:
    FileForTools(int fd, long long size);
    ~FileForTools();
    FileForTools(const FileForTools &) = delete;
    FileForTools &operator=(const FileForTools &) = delete;
    bool ok() const { return fd_.ok(); }
    int fd() const { return fd_.get(); }
    const std::string &path() const { return path_; }
    long long size() const { return size_; }

  private:
    Fd fd_;
    long long size_;
    std::string path_;
};

// The size the file of this thread's FileForTools was checked at when path
// is its path(), else -1.
long long checked_size(const char *path);

// Runs a command line through /bin/sh; its wait status (0 for success), or
// -1 when it could not start.
int run_shell(const ShellLine &command);

// Runs argv[0] with argv, no shell: its wait status, or -1 when it could
// not start.  What it prints on standard output goes into *out when out is
// given, else to the caller's.
int run_program(const std::vector<std::string> &argv, std::string *out = nullptr);

// Runs the programs as a pipeline, no shell: each one's standard output
// into the next one's standard input, the first reading the caller's
// standard input, the last one's output and messages dropped.  The wait
// status of the last (0 for success), or -1 when one could not start.
using Argv = std::vector<std::string>;
int run_pipeline(const std::vector<Argv> &programs);

// For the platform's program runner, which starts the tool itself: calls
// call(context) in a child process set up as a tool's (limits, settings),
// so that the tool the runner starts there inherits them.  The runner's
// result as it gave it, or -1 (the runner's own "could not start") when
// there was no child to call it or the child ended without a result.
int run_platform_call(int (*call)(void *context), void *context);

}  // namespace imr
