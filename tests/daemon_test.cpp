// The image-resize daemon and its init script, driven the way the web
// side drives them: a queue message, then "notify".
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "include/ImR.h"
#include "tests/support/images.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;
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

TEST_F(Daemon, MissingFolderIsSkippedAndTheDaemonGoesOn) {
    start();
    long pid = daemon_pid();
    sandbox::make_dirs("/share/Photos/broken");
    sandbox::write_file("/share/Photos/broken/.@__thumb", "not a directory");
    sandbox::make_dirs("/etc/elsewhere");
    for (const char *folder : {"/share/Photos/none", "/share/Photos/broken", "/etc/elsewhere",
                               "/share/Photos/../../etc/elsewhere"}) {
        SCOPED_TRACE(folder);
        request(folder, 1);
        EXPECT_TRUE(eventually([&] { return logged(std::string("skipped ") + folder + ":"); }));
    }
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
