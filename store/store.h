// Helpers shared inside the library: quoting for the shell, commands, temp
// names, placeholders and failure events.  None of this is exported.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace imr {

// Writes src into dst so that the shell hands it to a program as one word
// with all its bytes: a backslash before every byte, except a newline, which
// is written as ', newline, ' (the shell drops a backslash-newline pair).
// An empty src gives '' so that it still stands as one (empty) word.
// dst must hold 3 * strlen(src) + 3 bytes.
void escape_shell_arg(const char *src, char *dst);

// A path as it reaches a tool: "./" before a relative path, so that neither
// a leading '-' nor a prefix such as "msl:" or "|cmd" changes what the tool
// does with it.  Absolute paths stay as they are.
std::string tool_path(const char *path);

// tool_path(path), escaped for the shell.
std::string shell_arg(const char *path);

// An output argument of convert that writes JPEG whatever the name: with
// no image extension (a temp name) convert would keep the input's format,
// so a thumbnail fed PNM by djpeg would stay PNM.
std::string jpeg_output(const std::string &arg);

// printf into a string of the length needed.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Every tool runs under limits set in its process before it starts: CPU
// time, memory and the size of the files it writes (a tool over one ends
// as a failed run), and no core file.  Standard output is flushed first so
// that the library's lines and the tool's keep their order.

// While one lives, the tools this thread starts run single-threaded (when
// asked): several builders at once gain nothing from the tools' own
// threads.  Only the creating thread is affected.
class ToolThreads {
  public:
    explicit ToolThreads(bool single);
    ~ToolThreads();
    ToolThreads(const ToolThreads &) = delete;
    ToolThreads &operator=(const ToolThreads &) = delete;

  private:
    bool before_;
};

// Runs a command line through /bin/sh; its wait status (0 for success), or
// -1 when it could not start.
int run_shell(const std::string &command);

// Runs a command line through /bin/sh and puts what it printed on standard
// output into *out; false when it could not start.
bool read_shell_output(const std::string &command, std::string *out);

// Runs program with the one argument arg, no shell, and puts what it
// printed on standard output into *out.  Standard error is the caller's.
// False when it could not be started.
bool read_output(const char *program, const char *arg, std::string *out);

// Creates a file from a template ending in six X, exclusively, with the
// given permission bits, and returns its name; empty when it cannot.
std::string reserve_temp_file(const char *templ, unsigned mode = 0600);

// Width and height read from a size probe.
struct Size {
    int width = 0;
    int height = 0;
};

enum class ProbeResult { kSize, kFailed, kNoSize };

// Runs the command that command_for makes for the probe file (a fresh temp
// file from /tmp/jhead-tmp-XXXXXX) through the shell, then reads the size
// from the probe file, which is removed on every path.  kFailed: the probe
// file could not be made or the command failed; kNoSize: no line of its
// output holds " x ".
ProbeResult probe_size(const std::function<std::string(const char *probe)> &command_for, Size *size);

// The size from the first line (of up to 255 bytes, longer lines read in
// pieces) of file that holds " x ": W before it, H after it, as strtol reads
// them.  kNoSize when the file cannot be opened or no line holds " x ".
ProbeResult read_size(const char *file, Size *size);

// Writes all of data to fd; false at the first failed write.
bool write_all(int fd, const char *data, size_t size);

// Copies in to out.  With size 0 or more exactly that many bytes must be
// read before the end: a file that ends early or reads on past it (a
// special file posing as a small one) is a failure, as is any failed read
// or write (a full volume).  With size -1 everything up to the end.
bool copy_fd(int in, int out, long long size);

// Copies the regular file src into dst (created, or cut and rewritten,
// keeping its permission bits), checking every step; false on any failure,
// when dst may hold part of src.
bool copy_file(const char *src, const char *dst);

// Cuts the file at path to nothing (a link there is not followed), so that
// a failed step leaves no part of a picture behind.
void empty_file(const char *path);

// True when path names a file with at least one byte in it.
bool holds_data(const char *path);

// mode without the bits of the process's umask, as a file created with
// open(mode) would get them.  Read without changing the umask, so it is
// safe while other threads create files.
unsigned creation_mode(unsigned mode);

// The placeholder picture that stands in for a thumbnail of this size.
const char *placeholder_for(int size);

// What went wrong when an engine could not make a thumbnail.
enum class Failure { kOpen, kFormat, kCreate, kNoThumbDir, kNameTooLong };

// Adds the event for the failure, naming photo, to the event log.
void log_failure(Failure failure, const char *photo);

// The failure steps every engine shares: the placeholder to dst, the event
// when log is non-zero, photo's time stamps to dst.  Returns -1.
int fail_thumbnail(Failure failure, const char *placeholder, const char *dst, int log, const char *photo);

}  // namespace imr
