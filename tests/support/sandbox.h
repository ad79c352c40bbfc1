// The test sandbox: every test runs the real library in a private copy of
// the root file system (a bubblewrap overlay) with its own IPC and process
// namespaces, so the library's fixed paths (/share, /usr/local/sbin,
// /etc/config, /var/run, the message queue ...) belong to the test and the
// host is never written.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace sandbox {

// A small volume of its own (a tmpfs of 8 MiB) in every sandbox, to be
// filled up.
constexpr const char *kSmallVolume = "/vol/small";

// An unprivileged user of the sandbox (nobody), the one who attacks.
constexpr unsigned kUser = 65534;

// Re-runs the test program inside a new sandbox unless it already is in one.
void enter(int argc, char **argv);

// Puts the fixed paths in a fresh state: empty /share, no tools, fake
// placeholder pictures, empty platform configuration and event log.
void reset();

// A test that starts from reset(), before any member of the fixture is made.
class Test : public testing::Test {
  protected:
    Test() { reset(); }
};

// The default multimedia share "Photos" at /share/VOL1/Photos, so that the
// temp area is /share/VOL1/.@__thumb_tmp.
void configure_default_share();

// Lays out the real tools (the tool kit and Debian's programs) at the tool
// paths, with the kit's placeholder pictures.
void install_real_tools();

// Enters a sandbox laid out as the appliance is: reset, the real tools and
// the default share.
void enter_with_real_tools(int argc, char **argv);

// Where the placeholder pictures are, and their contents as reset() lays
// them out.
constexpr const char *kPic100 = "/home/httpd/v3_menu/pic/s100photo.png";
constexpr const char *kPic800 = "/home/httpd/v3_menu/pic/s800photo.png";
constexpr const char *kPicDefault = "/home/httpd/v3_menu/pic/defaultphoto.png";
extern const char *const kPlaceholder100;
extern const char *const kPlaceholder800;
extern const char *const kPlaceholderDefault;

// One recorded call of a fake tool.
struct Call {
    std::vector<std::string> args;  // argv[1] on
    std::string stdout_target;      // where fd 1 pointed
    std::string input;              // what came on stdin (pipes and files)
};

// A fake program at a tool path that records its calls and answers as
// scripted.  call 0 scripts every call; n scripts the n-th call only.
class FakeTool {
  public:
    explicit FakeTool(const std::string &path);
    FakeTool &prints(const std::string &out, int call = 0);
    FakeTool &exits(int status, int call = 0);
    // Writes content to the file named by argument arg (negative: from the end).
    FakeTool &writes(int arg, const std::string &content, int call = 0);
    // Sends signal sig to process pid before exiting.
    FakeTool &signals(int pid, int sig, int call = 0);
    // Waits until path exists before answering.
    FakeTool &waits_for(const std::string &path, int call = 0);
    // Whether call n has started (it may still be waiting).
    bool started(int call) const;
    std::vector<Call> calls() const;

  private:
    std::string script_path(int call, const char *what) const;
    std::string dir_;
};

// The order in which fake tools ran: "name n" per call.
std::vector<std::string> tool_log();

// Whether an engine's probe file (/tmp/jhead-tmp-*) is left behind.
bool probe_files_left();

// The messages of the events in the event log, oldest first.
std::vector<std::string> events();

std::string read_file(const std::string &path);
// The names in dir, sorted; none when it cannot be read.
std::vector<std::string> names_in(const std::string &dir);
void write_file(const std::string &path, const std::string &content);
bool exists(const std::string &path);
void make_dirs(const std::string &path);

// Runs body in a child process and returns its wait status.
int run_in_child(const std::function<void()> &body);

// Runs body in a child process as kUser, without root's groups; its wait
// status (exit status 99: the user could not be taken).
int run_as_user(const std::function<void()> &body);

}  // namespace sandbox
