#include "tests/support/sandbox.h"

#include <fcntl.h>
#include <grp.h>
#include <glob.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace sandbox {

const char *const kPlaceholder100 = "placeholder s100\n";
const char *const kPlaceholder800 = "placeholder s800\n";
const char *const kPlaceholderDefault = "placeholder default\n";

namespace {

constexpr const char *kMarker = "IMR_TEST_SANDBOX";
constexpr const char *kReports = "IMR_SANITIZER_REPORTS";

// Two signs are required, because a marker variable could also be set on the host, where reset()
// would delete real directories. The mount table must also show an overlay whose root and mount
// point are both "/".
bool inside() {
    if (!getenv(kMarker)) return false;
    std::ifstream mounts("/proc/self/mountinfo");
    std::string line;
    while (std::getline(mounts, line))
        if (line.find(" / / ") != std::string::npos && line.find(" - overlay ") != std::string::npos) return true;
    return false;
}

[[noreturn]] void relaunch(int argc, char **argv) {
    // The link is resolved before the exec, since inside bwrap /proc/self/exe would name bwrap
    // itself.
    std::string self = fs::read_symlink("/proc/self/exe");
    std::vector<const char *> args = {"bwrap",
                                      "--overlay-src",
                                      "/",
                                      "--tmp-overlay",
                                      "/",
                                      "--dev",
                                      "/dev",
                                      "--proc",
                                      "/proc",
                                      "--unshare-ipc",
                                      "--unshare-pid",
                                      "--unshare-uts",
                                      "--die-with-parent",
                                      "--size",
                                      "8388608",
                                      "--tmpfs",
                                      kSmallVolume,
                                      "--setenv",
                                      kMarker,
                                      "1",
                                      "--",
                                      self.c_str()};
    // where a sanitizer run collects the reports of every process, the
    // sandbox's own programs included: the only path shared with the host
    const char *reports = getenv(kReports);
    if (reports && *reports) {
        // Options must stand before "--", as bwrap takes what follows for the command. It applies
        // mounts in order, so this bind lands on top of the overlay. The string_view makes find
        // compare characters rather than pointers.
        auto end_of_options = std::find(args.begin(), args.end(), std::string_view("--"));
        args.insert(end_of_options, {"--bind", reports, reports});
    }
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    // Standard input becomes /dev/null, so no test can block on a terminal.
    int null_fd = open("/dev/null", O_RDONLY);
    dup2(null_fd, 0);
    execvp("bwrap", const_cast<char **>(args.data()));
    // Reached only when the exec failed, as a successful one never returns.
    std::perror("bwrap (the tests need bubblewrap and root)");
    std::exit(2);
}

// Ends with an empty directory whether or not path existed before.
void clear_dir(const std::string &path) {
    fs::remove_all(path);
    make_dirs(path);
}

}  // namespace

// Outside the sandbox this does not return. It belongs before InitGoogleTest, which strips its
// flags from argv, so that the second run still receives them.
void enter(int argc, char **argv) {
    if (!inside()) relaunch(argc, argv);
}

// Deletes whole system directories, so it may run only after enter(). The pictures are written
// last because their directory is among those cleared. /tmp and the small volume keep their
// contents.
void reset() {
    for (const char *dir : {"/share", "/fake", "/usr/local/sbin", "/etc/config", "/home/httpd/v3_menu/pic",
                            "/etc/init.d", "/var/run", "/var/log"})
        clear_dir(dir);
    write_file(kPic100, kPlaceholder100);
    write_file(kPic800, kPlaceholder800);
    write_file(kPicDefault, kPlaceholderDefault);
}

// The order matters: reset() empties /usr/local/sbin and /etc/config and would wipe tools or
// settings laid out earlier.
void enter_with_real_tools(int argc, char **argv) {
    enter(argc, argv);
    reset();
    install_real_tools();
    configure_default_share();
}

// defMultimedia names the [Photos] section, whose path is the directory made at the end.
void configure_default_share() {
    write_file("/etc/config/nas.conf", "[Shares]\ndefMultimedia = Photos\n");
    write_file("/etc/config/smb.conf", "[global]\nworkgroup = NAS\n[Photos]\npath = /share/VOL1/Photos\n");
    make_dirs("/share/VOL1/Photos");
}

void install_real_tools() {
    std::string command = std::string("sh " IMR_KIT_DIR "/install-root.sh / " IMR_KIT_DIR);
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "could not lay out the real tools\n");
        std::abort();
    }
}

// The script directory comes from the file name alone: /usr/local/sbin/x gets /fake/x, and so
// would an x in another directory. The old entry is removed first because create_symlink throws
// when the path is taken.
FakeTool::FakeTool(const std::string &path) : dir_("/fake/" + fs::path(path).filename().string()) {
    make_dirs(dir_);
    make_dirs(fs::path(path).parent_path());
    fs::remove(path);
    fs::create_symlink(IMR_FAKE_TOOL, path);
}

// For "out", call 0 gives dir_/out and call 2 gives dir_/2.out.
std::string FakeTool::script_path(int call, const char *what) const {
    return dir_ + "/" + (call ? std::to_string(call) + "." : std::string()) + what;
}

FakeTool &FakeTool::prints(const std::string &out, int call) {
    write_file(script_path(call, "out"), out);
    return *this;
}

FakeTool &FakeTool::exits(int status, int call) {
    write_file(script_path(call, "status"), std::to_string(status));
    return *this;
}

// The first line holds the argument number and the rest is content, which may therefore contain
// newlines itself: writes(-1, "abc") stores "-1\nabc".
FakeTool &FakeTool::writes(int arg, const std::string &content, int call) {
    write_file(script_path(call, "write"), std::to_string(arg) + "\n" + content);
    return *this;
}

FakeTool &FakeTool::signals(int pid, int sig, int call) {
    write_file(script_path(call, "signal"), std::to_string(pid) + " " + std::to_string(sig));
    return *this;
}

FakeTool &FakeTool::waits_for(const std::string &path, int call) {
    write_file(script_path(call, "wait"), path);
    return *this;
}

bool FakeTool::started(int call) const { return exists(dir_ + "/" + std::to_string(call) + ".args"); }

// Calls are numbered from 1 and the loop stops at the first number without an .args file, so
// records must have no gaps.
std::vector<Call> FakeTool::calls() const {
    std::vector<Call> calls;
    for (int n = 1; exists(dir_ + "/" + std::to_string(n) + ".args"); ++n) {
        std::string prefix = dir_ + "/" + std::to_string(n);
        Call call;
        std::string args = read_file(prefix + ".args");
        // Each argument ends in a NUL, which keeps blanks, newlines and empty arguments intact:
        // "a\0\0" yields "a" and "".
        for (size_t start = 0, end; (end = args.find('\0', start)) != std::string::npos; start = end + 1)
            call.args.push_back(args.substr(start, end - start));
        call.stdout_target = read_file(prefix + ".stdout");
        if (exists(prefix + ".stdin")) call.input = read_file(prefix + ".stdin");
        calls.push_back(call);
    }
    return calls;
}

std::vector<std::string> tool_log() {
    std::vector<std::string> lines;
    std::istringstream in(exists("/fake/log") ? read_file("/fake/log") : "");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> events() {
    std::vector<std::string> messages;
    std::istringstream in(exists("/var/log/nas_event.log") ? read_file("/var/log/nas_event.log") : "");
    // Keeps what follows the last tab. Without a tab, rfind returns npos, adding 1 wraps to 0, and
    // the whole line is kept.
    for (std::string line; std::getline(in, line);) messages.push_back(line.substr(line.rfind('\t') + 1));
    return messages;
}

// A file that cannot be opened reads as an empty string, so callers that must tell the two apart
// ask exists() first.
std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces earlier content. The parent directory has to exist already, as ofstream creates none.
void write_file(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// glob returns 0 only when at least one name matched.
bool probe_files_left() {
    glob_t found;
    bool any = glob("/tmp/jhead-tmp-*", 0, nullptr, &found) == 0;
    globfree(&found);
    return any;
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void make_dirs(const std::string &path) {
    std::error_code ignored;
    fs::create_directories(path, ignored);
}

std::vector<std::string> names_in(const std::string &dir) {
    std::vector<std::string> names;
    std::error_code error;
    // With an error code the iterator does not throw on an unreadable directory but equals the
    // end, leaving the list empty.
    for (const auto &entry : fs::directory_iterator(dir, error)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

int run_as_user(const std::function<void()> &body) {
    return run_in_child([&] {
        // Groups go first and the user last, because after setuid the process no longer has the
        // right to change the others. Only the child gives up root.
        if (setgroups(0, nullptr) != 0 || setgid(kUser) != 0 || setuid(kUser) != 0) _exit(99);
        body();
    });
}

// Body works on a copy of the memory, so its results must come back through the exit status or
// files. The value returned is the raw wait status: _exit(99) arrives as 99 * 256 = 25344 and
// needs WEXITSTATUS.
int run_in_child(const std::function<void()> &body) {
    // Output still buffered at the fork would be printed by both processes.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        body();
        std::fflush(nullptr);
        // _exit skips the exit handlers and static destructors inherited from the test program,
        // hence the explicit flush before it.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

}  // namespace sandbox
