// The image-resize daemon and its init script, driven the way the web
// side drives them: a queue message, then "notify".
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "include/ImR.h"
#include "tests/support/images.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using sandbox::exists;
using sandbox::FakeTool;
using sandbox::read_file;

constexpr const char *kAlbum = "/share/Photos/Album";
constexpr const char *kScript = "/etc/init.d/ImRd.sh";

// Polls cond for up to a minute; the bound only keeps a broken daemon from
// hanging the test.
bool eventually(const std::function<bool()> &cond) {
    for (int i = 0; i < 1200; ++i) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return cond();
}

images::Result init(const char *command) { return images::run({"/bin/sh", kScript, command}); }

long daemon_pid() {
    long pid = 0;
    std::sscanf(read_file("/var/run/ImRd.pid").c_str(), "%ld", &pid);
    return pid;
}

// What a photo page does: the queue message, then the wake-up.
void request(const char *folder, int page) {
    images::Result r = images::run({IMR_CLI, "request", folder, "--page", std::to_string(page)});
    ASSERT_EQ(r.status, 0) << r.err;
}

std::string status(const char *folder, int page, const char *sort = "name") {
    return images::run({IMR_CLI, "status", folder, "--page", std::to_string(page), "--sort", sort}).out;
}

bool logged(const std::string &text) { return read_file("/var/log/ImRd.log").find(text) != std::string::npos; }

std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    std::istringstream in(read_file("/var/log/ImRd.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whether the daemon with this pid wrote the line: its time stamp, then
// "imrd[PID]: ".
bool daemons_line(const std::string &line, long pid) {
    const std::string stamp = "0000-00-00 00:00:00";  // 0 stands for a digit
    const std::string tag = " imrd[" + std::to_string(pid) + "]: ";
    if (line.size() < stamp.size() || line.compare(stamp.size(), tag.size(), tag) != 0) return false;
    for (size_t i = 0; i < stamp.size(); ++i)
        if (stamp[i] == '0' ? !std::isdigit(static_cast<unsigned char>(line[i])) : line[i] != stamp[i]) return false;
    return true;
}

constexpr key_t kQueueKey = 7843;

size_t waiting_messages() {
    msqid_ds ds = {};
    int qid = msgget(kQueueKey, 0);
    return qid >= 0 && msgctl(qid, IPC_STAT, &ds) == 0 ? ds.msg_qnum : 0;
}

// A message straight onto the queue, as any local program may send it.
void send_raw(long type, const std::string &text) {
    struct {
        long mtype;
        char mtext[8192];
    } raw;
    raw.mtype = type;
    ASSERT_LE(text.size(), sizeof raw.mtext);
    text.copy(raw.mtext, text.size());
    ASSERT_EQ(msgsnd(msgget(kQueueKey, 0), &raw, text.size(), IPC_NOWAIT), 0) << std::strerror(errno);
}

// As a local user without privileges: 1024-byte messages of types other
// than 1 on the queue until it takes no more.  How many went on; 99 or
// more when the user could not be had or the queue failed otherwise.
int fill_queue_as_other_user() {
    int status = sandbox::run_as_user([] {
        if (setuid(0) == 0) _exit(254);  // really without privileges
        int qid = msgget(kQueueKey, 0);
        struct {
            long mtype;
            char mtext[1024];
        } junk;
        std::memset(junk.mtext, 'j', sizeof junk.mtext);
        int sent = 0;
        for (junk.mtype = 2; msgsnd(qid, &junk, sizeof junk.mtext, IPC_NOWAIT) == 0; ++junk.mtype) ++sent;
        _exit(errno == EAGAIN && sent < 99 ? sent : 253);
    });
    return WIFEXITED(status) ? WEXITSTATUS(status) : 256;
}

class Daemon : public sandbox::Test {
  protected:
    Daemon() {
        fs::copy_file(IMR_INIT_SCRIPT, kScript, fs::copy_options::overwrite_existing);
        sandbox::configure_default_share();
        sandbox::make_dirs(kAlbum);
    }
    ~Daemon() override {
        if (exists("/var/run/ImRd.pid")) init("stop");
    }
    static std::string at(const std::string &name) { return std::string(kAlbum) + "/" + name; }
    void start() {
        images::Result r = images::run({"/bin/sh", kScript, "start", "--poll", "60"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
};

TEST_F(Daemon, RequestBuildsTheWholeFolder) {
    sandbox::install_real_tools();
    for (int i = 0; i < 20; ++i) images::make_marked(at("IMG_" + std::to_string(100 + i) + ".JPG"), 200, 150);
    start();
    request(kAlbum, 1);
    auto all_built = [] {
        for (int i = 0; i < 20; ++i)
            for (const char *size : {"s100", "s800"})
                if (!exists(at(".@__thumb/") + size + "IMG_" + std::to_string(100 + i) + ".JPG")) return false;
        return !exists(at(".count_down_number.pt")) && !exists(at(".@__mylock_file"));
    };
    EXPECT_TRUE(eventually(all_built));
    EXPECT_EQ(images::size_of(at(".@__thumb/s100IMG_119.JPG")), (images::Size{100, 75}));
    EXPECT_TRUE(eventually([] { return logged("built 20 photo(s) of /share/Photos/Album"); }));
}

// jhead and convert stand in for the real tools; the first convert call
// holds the pass until the test lets it go.
struct HeldPass {
    HeldPass() {
        jhead.prints("640 x 480\n");
        convert.writes(-1, "thumbnail").waits_for("/tmp/release", 1);
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg"}) sandbox::write_file(std::string(kAlbum) + "/" + name, "jpeg");
    }
    FakeTool jhead{"/usr/local/sbin/jhead"};
    FakeTool djpeg{"/usr/local/sbin/djpeg"};
    FakeTool convert{"/usr/local/sbin/convert"};
};

TEST_F(Daemon, SameJobWhileItWorksAndStopAfterThePhotoInProgress) {
    HeldPass held;
    start();
    long pid = daemon_pid();
    request(kAlbum, 1);
    ASSERT_TRUE(eventually([&] { return held.convert.started(1); }));

    EXPECT_EQ(status(kAlbum, 1), "count: 3\nsame job: yes\n") << "the daemon's job for page 1";
    EXPECT_EQ(status(kAlbum, 2), "count: 3\nsame job: no\n");
    EXPECT_EQ(status(kAlbum, 1, "size"), "count: 3\nsame job: no\n");
    EXPECT_TRUE(exists(at(".@__mylock_file")));

    ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGTERM), 0);
    sandbox::write_file("/tmp/release", "");
    EXPECT_TRUE(eventually([&] { return kill(static_cast<pid_t>(pid), 0) != 0; }));
    EXPECT_TRUE(exists(at(".@__thumb/s100a.jpg")) && exists(at(".@__thumb/s800a.jpg")))
        << "the photo in progress is finished";
    EXPECT_FALSE(exists(at(".@__thumb/s100b.jpg")));
    EXPECT_FALSE(exists(at(".@__thumb/s100c.jpg")));
    EXPECT_FALSE(exists(at(".@__mylock_file")));
    EXPECT_FALSE(exists("/var/run/ImRd.pid"));
    EXPECT_TRUE(logged("stopped"));
}

// A folder far larger than a page is listed and built: its photos'
// thumbnails are current but for three, one on page 1 and two far behind.
TEST_F(Daemon, FiveThousandPhotoFolderIsListedAndBuilt) {
    sandbox::install_real_tools();
    sandbox::make_dirs(at(".@__thumb"));
    for (int i = 0; i < 5000; ++i) {
        std::string name = "IMG_" + std::to_string(10000 + i) + ".JPG";
        sandbox::write_file(at(name), "jpeg");
        for (const char *size : {"s100", "s800"}) sandbox::write_file(at(".@__thumb/") + size + name, "thumb");
    }
    const char *missing[] = {"IMG_10005.JPG", "IMG_14000.JPG", "IMG_14999.JPG"};
    for (const char *name : missing) {
        fs::remove(at(std::string(".@__thumb/s100") + name));
        images::make_marked(at(name), 320, 240);
    }
    start();
    request(kAlbum, 1);
    EXPECT_TRUE(eventually([] { return logged("built 3 photo(s) of /share/Photos/Album"); }));
    for (const char *name : missing) {
        SCOPED_TRACE(name);
        EXPECT_EQ(images::size_of(at(std::string(".@__thumb/s100") + name)), (images::Size{100, 75}));
    }
    EXPECT_FALSE(exists(at(".count_down_number.pt")));
}

// Messages that are no requests, sent by any user, once filled the queue
// for good.  Now the daemon takes them off, when it starts and when it is
// woken, and a request sent afterwards is built.
TEST_F(Daemon, OtherUsersMessagesCannotWedgeTheQueue) {
    sandbox::install_real_tools();
    start();  // makes the queue, which outlives the daemon
    ASSERT_EQ(init("stop").status, 0);

    ASSERT_EQ(fill_queue_as_other_user(), 16);
    images::Result refused = images::run({IMR_CLI, "request", kAlbum});
    EXPECT_EQ(refused.status, 1) << "the queue is full: " << refused.err;
    start();
    EXPECT_TRUE(eventually([] { return waiting_messages() == 0; })) << "taken off as the daemon starts";
    images::make_marked(at("a.jpg"), 200, 150);
    request(kAlbum, 1);
    EXPECT_TRUE(eventually([] { return logged("built 1 photo(s) of /share/Photos/Album"); }));
    EXPECT_EQ(images::size_of(at(".@__thumb/s100a.jpg")), (images::Size{100, 75}));

    ASSERT_EQ(fill_queue_as_other_user(), 16);
    ASSERT_EQ(init("notify").status, 0);
    EXPECT_TRUE(eventually([] { return waiting_messages() == 0; })) << "taken off when woken";
    images::make_marked(at("b.jpg"), 200, 150);
    request(kAlbum, 1);
    EXPECT_TRUE(eventually([] { return exists(at(".@__thumb/s800b.jpg")); }));

    int dropped = 0;
    for (const std::string &line : log_lines())
        dropped += line.find("]: dropped a message of type ") != std::string::npos;
    EXPECT_EQ(dropped, 32) << "one line for each";
    EXPECT_TRUE(logged("]: dropped a message of type 2, 1024 bytes: not a request\n"));
    EXPECT_TRUE(logged("]: dropped a message of type 17, 1024 bytes: not a request\n"));
}

// Anyone may write to the queue: a request's text may lack its NULs, its
// page may be anything, and it may be too long.  Each is taken and logged,
// and the daemon goes on.
TEST_F(Daemon, RequestTextsOfAnyShape) {
    start();
    long pid = daemon_pid();
    const std::string album = kAlbum;
    const std::string no_nul = album + "/" + std::string(1024 - album.size() - 1, 'x');
    auto page_one = [](const std::string &page) {
        return "request for /share/Photos/Album: page \"" + page +
               "\" is not a whole positive number; page 1 instead\n";
    };
    struct Case {
        const char *name;
        std::string text;
        std::string logged;
    } cases[] = {
        {"page not a number", album + "\0abc\0"s, page_one("abc")},
        {"page too large", album + "\0" "2147483648\0"s, page_one("2147483648")},
        {"page zero", album + "\0" "0\0"s, page_one("0")},
        {"page negative", album + "\0" "-3\0"s, page_one("-3")},
        {"page after a blank", album + "\0" " 2\0"s, page_one(" 2")},
        {"page with a line end", album + "\0" "1\n2026\0"s, page_one("1\\n2026")},
        {"no page", album + "\0"s, page_one("")},
        {"page without its NUL", album + "\0" "12"s, "building /share/Photos/Album, page 12\n"},
        {"largest page", album + "\0" "2147483647\0"s, "building /share/Photos/Album, page 2147483647\n"},
        {"no NUL at all", no_nul, "skipped " + no_nul + ": File name too long\n"},
        {"empty", "", "skipped : Invalid argument\n"},
        {"too long", no_nul + "\0" "1\0"s, "dropped a message of type 1, over 1024 bytes: too long for a request\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        send_raw(1, c.text);
        ASSERT_EQ(init("notify").status, 0);
        EXPECT_TRUE(eventually([&] { return logged("]: " + c.logged); })) << read_file("/var/log/ImRd.log");
    }
    EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), 0);
}

// A name with a line end cannot forge a log line: every line of the log is
// one the daemon wrote, and the names in it are escaped.
TEST_F(Daemon, NamesCannotForgeLogLines) {
    sandbox::install_real_tools();
    const std::string forged = "2026-01-01 00:00:00 imrd[1]: forged";
    const std::string folder = "/share/Photos/Day\n" + forged;
    sandbox::make_dirs(folder);
    images::make_marked(folder + "/a\n" + forged + ".jpg", 200, 150);
    sandbox::write_file(folder + "/b\n" + forged + ".jpg", "not a JPEG");
    start();
    long pid = daemon_pid();
    request(folder.c_str(), 1);
    const std::string shown = "/share/Photos/Day\\n" + forged;
    EXPECT_TRUE(eventually([&] { return logged("built 2 photo(s) of " + shown + "\n"); }));
    EXPECT_TRUE(logged("]: building " + shown + ", page 1\n"));
    EXPECT_TRUE(logged("]: built " + shown + "/a\\n" + forged + ".jpg\n"));
    EXPECT_TRUE(logged("]: placeholder for " + shown + "/b\\n" + forged + ".jpg: no thumbnail could be made\n"));
    for (const std::string &line : log_lines()) {
        EXPECT_TRUE(daemons_line(line, pid)) << line;
        EXPECT_NE(line.rfind(forged, 0), 0u) << line;
    }
}

TEST_F(Daemon, MissingFolderIsSkippedAndTheDaemonGoesOn) {
    start();
    long pid = daemon_pid();
    sandbox::make_dirs("/share/Photos/broken");
    sandbox::write_file("/share/Photos/broken/.@__thumb", "not a directory");
    sandbox::make_dirs("/etc/elsewhere");
    for (const char *folder : {"/share/Photos/none", "/etc/elsewhere", "/share/Photos/../../etc/elsewhere"}) {
        SCOPED_TRACE(folder);
        request(folder, 1);
        EXPECT_TRUE(eventually([&] { return logged(std::string("skipped ") + folder + ":"); }));
    }
    // the library itself finds it cannot work there, and says so instead of
    // ending the daemon
    request("/share/Photos/broken", 1);
    EXPECT_TRUE(eventually([] { return logged("cannot build /share/Photos/broken: "); }));
    EXPECT_FALSE(exists("/etc/elsewhere/.@__thumb"));
    sandbox::make_dirs("/share/Photos/empty");
    request("/share/Photos/empty", 1);
    EXPECT_TRUE(eventually([] { return logged("built 0 photo(s) of /share/Photos/empty"); }));
    EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), 0);
    EXPECT_EQ(init("status").status, 0);
}

TEST_F(Daemon, InitScriptCommands) {
    EXPECT_NE(init("notify").status, 0) << "no daemon to wake";
    EXPECT_NE(ImR_Send_Notification(), 0);
    EXPECT_EQ(init("status").status, 3);
    start();
    long pid = daemon_pid();
    EXPECT_GT(pid, 0);
    images::Result again = init("start");
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("already running"), std::string::npos);
    EXPECT_EQ(daemon_pid(), pid);
    EXPECT_EQ(init("notify").status, 0);
    EXPECT_EQ(init("restart").status, 0);
    EXPECT_NE(daemon_pid(), pid);
    EXPECT_EQ(init("stop").status, 0);
    EXPECT_FALSE(exists("/var/run/ImRd.pid"));
    EXPECT_EQ(init("bogus").status, 2);
}

}  // namespace
