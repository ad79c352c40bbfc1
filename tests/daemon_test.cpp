// The image-resize daemon and its init script, driven the way the web
// side drives them: a queue message, then "notify".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/msg.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
constexpr const char *kOther = "/share/Photos/Other";
constexpr const char *kScript = "/etc/init.d/ImRd.sh";
constexpr const char *kTempArea = "/share/VOL1/.@__thumb_tmp";
const std::string kDaemon = (fs::path(IMR_INIT_SCRIPT).parent_path() / "imrd").string();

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

bool gone(long pid) { return kill(static_cast<pid_t>(pid), 0) != 0; }

// The imrd processes of the sandbox, those that have ended but were not
// yet reaped left out.
int daemons_running() {
    int count = 0;
    for (const std::string &entry : sandbox::names_in("/proc")) {
        if (entry.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = read_file("/proc/" + entry + "/stat");
        count += stat.find(" (imrd) ") != std::string::npos && stat.find(" (imrd) Z") == std::string::npos;
    }
    return count;
}

std::vector<std::string> log_lines() {
    std::vector<std::string> lines;
    std::istringstream in(read_file("/var/log/ImRd.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The log's lines of what the daemon did with whole jobs, their text only:
// which page or folder it took up, stopped and finished, in order.
std::vector<std::string> job_lines() {
    std::vector<std::string> jobs;
    for (const std::string &line : log_lines()) {
        size_t text = line.find("]: ");
        if (text == std::string::npos) continue;
        std::string said = line.substr(text + 3);
        if (said.rfind("building ", 0) == 0 || said.rfind("interrupted ", 0) == 0 ||
            said.find(" photo(s) of ") != std::string::npos)
            jobs.push_back(said);
    }
    return jobs;
}

// Photos of distinct sizes whose thumbnails have exact sizes: 1600 pixels
// wide, heights a multiple of 16.
struct Photo {
    std::string name;
    images::Size s100, s800;
};

std::vector<Photo> distinct_photos(const std::string &folder, int count) {
    std::vector<Photo> photos;
    for (int i = 0; i < count; ++i) {
        int sixteenths = 50 + 3 * i;
        Photo p{"IMG_" + std::to_string(100 + i) + ".JPG", {100, sixteenths}, {800, 8 * sixteenths}};
        images::make_marked(folder + "/" + p.name, 1600, 16 * sixteenths);
        photos.push_back(p);
    }
    return photos;
}

// Whether the daemon with this pid wrote the line: its time stamp in UTC,
// then "imrd[PID]: ".
bool daemons_line(const std::string &line, long pid) {
    const std::string stamp = "0000-00-00 00:00:00 UTC";  // 0 stands for a digit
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

// A message straight onto the queue, without waiting, as any local
// program may send it; whether it went on.
bool send_now(long type, const std::string &text) {
    struct {
        long mtype;
        char mtext[8192];
    } raw;
    raw.mtype = type;
    size_t size = std::min(text.size(), sizeof raw.mtext);
    text.copy(raw.mtext, size);
    return msgsnd(msgget(kQueueKey, 0), &raw, size, IPC_NOWAIT) == 0;
}

void send_raw(long type, const std::string &text) {
    ASSERT_LE(text.size(), 8192u);
    ASSERT_TRUE(send_now(type, text)) << std::strerror(errno);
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

// The kit's convert behind a gate: each call leaves a file in /tmp/held,
// then waits until /tmp/release exists, so that each builder holds on to
// the photo it took up until the test lets them go.
void gate_convert() {
    const std::string kit = fs::read_symlink("/usr/local/sbin/convert");
    sandbox::make_dirs("/tmp/held");
    fs::remove("/usr/local/sbin/convert");
    sandbox::write_file("/usr/local/sbin/convert",
                        "#!/bin/sh\nmktemp -p /tmp/held >/dev/null\n"
                        "while [ ! -e /tmp/release ]; do sleep 0.05; done\n"
                        "exec '" +
                            kit + "' \"$@\"\n");
    fs::permissions("/usr/local/sbin/convert", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                   fs::perms::others_read | fs::perms::others_exec);
}

size_t builders_held() { return sandbox::names_in("/tmp/held").size(); }

void release() { sandbox::write_file("/tmp/release", ""); }

// Starts body in a child process of uid's, without root's groups; its pid.
pid_t spawn_as(unsigned uid, const std::function<void()> &body) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(99);
        body();
        _exit(0);
    }
    return pid;
}

int wait_for_child(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

std::string request_text(const std::string &folder, int page) { return folder + '\0' + std::to_string(page) + '\0'; }

// Stand-ins for jhead, djpeg and convert; each convert call takes a tenth
// of a second, as a real photo would take longer.
void slow_tools() {
    FakeTool("/usr/local/sbin/jhead").prints("1600 x 1200\n");
    FakeTool("/usr/local/sbin/djpeg");
    sandbox::write_file("/usr/local/sbin/convert",
                        "#!/bin/sh\nsleep 0.1\nfor out; do :; done\n"
                        "printf thumbnail > \"${out#*:}\"\n");
    chmod("/usr/local/sbin/convert", 0755);
}

void photos_in(const std::string &folder, const std::string &prefix, int count) {
    sandbox::make_dirs(folder);
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%03d.jpg", prefix.c_str(), i);
        sandbox::write_file(folder + "/" + name, "jpeg");
    }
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
    void restart() {
        ASSERT_EQ(init("stop").status, 0);
        start();
    }
    void start(const std::vector<std::string> &options = {"--poll", "60"}) {
        std::vector<std::string> args = {"/bin/sh", kScript, "start"};
        args.insert(args.end(), options.begin(), options.end());
        images::Result r = images::run(args);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
};

TEST_F(Daemon, SeveralBuildersGiveEachPhotoItsOwnThumbnails) {
    sandbox::install_real_tools();
    const std::vector<Photo> photos = distinct_photos(kAlbum, 12);
    start({"--poll", "60", "--jobs", "4"});
    EXPECT_TRUE(eventually([] { return logged("]: started, polling every 60 s, 4 builder(s)\n"); }));
    request(kAlbum, 1);
    EXPECT_TRUE(eventually([] { return logged("]: built 12 photo(s) of /share/Photos/Album\n"); }));
    for (const Photo &p : photos) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(images::size_of(at(".@__thumb/s100" + p.name)), p.s100);
        EXPECT_EQ(images::size_of(at(".@__thumb/s800" + p.name)), p.s800);
        EXPECT_TRUE(logged("]: built " + at(p.name) + "\n"));
    }
    EXPECT_EQ(status(kAlbum, 1), "count: none\nsame job: no\n");
}

// While the builders work the job is the daemon's; SIGTERM lets them finish
// the photos in progress, takes up no other, and leaves no file of theirs
// behind.
TEST_F(Daemon, SameJobWhileItsBuildersWorkAndStopAfterThePhotosInProgress) {
    sandbox::install_real_tools();
    gate_convert();
    const std::vector<Photo> photos = distinct_photos(kAlbum, 8);
    start({"--poll", "60", "--jobs", "3"});
    long pid = daemon_pid();
    request(kAlbum, 1);
    ASSERT_TRUE(eventually([] { return builders_held() == 3; }));

    EXPECT_EQ(status(kAlbum, 1), "count: 8\nsame job: yes\n") << "the daemon's job for page 1";
    EXPECT_EQ(status(kAlbum, 2), "count: 8\nsame job: no\n");
    EXPECT_EQ(status(kAlbum, 1, "size"), "count: 8\nsame job: no\n");

    ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGTERM), 0);
    release();
    EXPECT_TRUE(eventually([&] { return gone(pid); }));
    // the page's small thumbnails come first: the builders held theirs, and
    // the pass stops before any large one
    int built = 0;
    for (const Photo &p : photos) {
        SCOPED_TRACE(p.name);
        std::string s100 = at(".@__thumb/s100" + p.name), s800 = at(".@__thumb/s800" + p.name);
        EXPECT_FALSE(exists(s800));
        if (!exists(s100)) continue;
        ++built;
        EXPECT_EQ(images::size_of(s100), p.s100) << "only whole pictures under the final names";
    }
    EXPECT_EQ(built, 3) << "the photos in progress";
    EXPECT_TRUE(fs::is_directory(kTempArea));
    EXPECT_EQ(sandbox::names_in(kTempArea), std::vector<std::string>{}) << "no builder's file left";
    EXPECT_EQ(status(kAlbum, 1), "count: 8\nsame job: no\n") << "a photo waits until both are in place";
    EXPECT_FALSE(exists(at(".@__mylock_file")));
    EXPECT_FALSE(exists("/var/run/ImRd.pid"));
    EXPECT_TRUE(logged("]: built 0 photo(s) of /share/Photos/Album (stopped)\n"));
    EXPECT_TRUE(logged("]: stopped\n"));
}

// A request that comes while the builders walk another folder is served
// soon: the walk stops once it has run a while (the photos in progress are
// finished), the page is built, and the walks take their turns to their
// ends.  A request for work that waits or runs adds nothing.
TEST_F(Daemon, PageOfAnotherFolderComesBeforeTheRestOfAWalk) {
    slow_tools();
    photos_in(kAlbum, "a", 40);
    photos_in(kOther, "x", 3);
    start({"--poll", "60", "--jobs", "2"});
    request(kAlbum, 1);
    ASSERT_TRUE(eventually([] { return logged("]: building the rest of /share/Photos/Album, page 1\n"); }));
    request(kAlbum, 1);
    EXPECT_TRUE(eventually([] { return logged("]: request for /share/Photos/Album, page 1: already being built\n"); }));
    // other names of the same folder are the same job
    fs::create_directory_symlink("Album", "/share/Photos/Link");
    for (const char *name : {"/share/Photos//Album/", "/share/Photos/Link"}) request(name, 1);
    request(kOther, 1);
    EXPECT_TRUE(eventually([] { return logged("]: built 40 photo(s) of /share/Photos/Album\n"); }));
    EXPECT_EQ(job_lines(), (std::vector<std::string>{
                               "building /share/Photos/Album, page 1",
                               "building the rest of /share/Photos/Album, page 1",
                               "interrupted /share/Photos/Album for /share/Photos/Other, page 1",
                               "building /share/Photos/Other, page 1",
                               "building the rest of /share/Photos/Other, page 1",
                               "built 3 photo(s) of /share/Photos/Other",
                               "building the rest of /share/Photos/Album, page 1",
                               "built 40 photo(s) of /share/Photos/Album",
                           }));
    for (const char *folder : {kAlbum, kOther}) {
        SCOPED_TRACE(folder);
        for (const std::string &name : sandbox::names_in(folder)) {
            if (name[0] == '.') continue;
            for (const char *size : {"/.@__thumb/s100", "/.@__thumb/s800"})
                EXPECT_TRUE(exists(folder + std::string(size) + name)) << name;
        }
        EXPECT_EQ(status(folder, 1), "count: none\nsame job: no\n");
    }
}

// The nice value of each convert call, two a photo, as /tmp/nice holds
// them.
std::vector<std::string> nice_of_calls() {
    std::vector<std::string> calls;
    std::istringstream in(read_file("/tmp/nice"));
    for (std::string line; std::getline(in, line);) calls.push_back(line);
    return calls;
}

// A convert that takes a tenth of a second and writes its nice value when
// it starts (or at its end), with " idle" in the idle scheduling class.
void nice_convert(bool at_end) {
    slow_tools();
    const std::string nice = "echo \"$(nice)$(chrt -p $$ | grep -q SCHED_IDLE && echo ' idle')\" >> /tmp/nice\n",
                      sleep = "sleep 0.1\n";
    sandbox::write_file("/usr/local/sbin/convert", "#!/bin/sh\n" + (at_end ? sleep + nice : nice + sleep) +
                                                       "for out; do :; done\nprintf thumbnail > \"${out#*:}\"\n");
}

// Someone waits for a page; nobody for the rest of the folder.  Pages run
// at nice 10 and the walk's tools at nice 19 in the idle class, so that
// they take the CPU only when pages leave it free.  Nothing runs as high
// as the appliance's other programs.
TEST_F(Daemon, PassesRunAtTheirPriorities) {
    nice_convert(false);
    photos_in(kAlbum, "a", 40);  // 18 on page 1, 22 for the walk
    photos_in(kOther, "x", 3);
    start({"--poll", "60", "--jobs", "1"});
    request(kAlbum, 1);
    ASSERT_TRUE(eventually([] { return logged("]: building the rest of /share/Photos/Album, page 1\n"); }));
    request(kOther, 1);
    ASSERT_TRUE(eventually([] { return logged("]: built 40 photo(s) of /share/Photos/Album\n"); }));
    ASSERT_TRUE(logged("]: interrupted /share/Photos/Album for /share/Photos/Other, page 1\n"));
    std::vector<std::string> calls = nice_of_calls();
    ASSERT_EQ(calls.size(), 86u);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 36), std::vector<std::string>(36, "10"))
        << "Album's page";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "10"), 42) << "and Other's";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "19 idle"), 44) << "Album's walk, in the idle class";
}

// A page stopped for another folder's finishes its photo in progress at
// the least priority, in the idle class, so that the page it was stopped
// for has the CPU.
TEST_F(Daemon, StoppedPassFinishesInTheBackground) {
    nice_convert(true);
    photos_in(kAlbum, "a", 18);
    photos_in(kOther, "x", 3);
    start({"--poll", "60", "--jobs", "1"});
    request(kAlbum, 1);
    ASSERT_TRUE(eventually([] { return exists("/tmp/nice"); })) << "Album's page under way";
    request(kOther, 1);
    ASSERT_TRUE(eventually([] { return logged("]: built 18 photo(s) of /share/Photos/Album\n"); }));
    ASSERT_TRUE(eventually([] { return logged("]: built 3 photo(s) of /share/Photos/Other\n"); }));
    ASSERT_TRUE(logged("]: interrupted /share/Photos/Album for /share/Photos/Other, page 1\n"));
    std::vector<std::string> calls = nice_of_calls();
    ASSERT_EQ(calls.size(), 42u);
    size_t background = std::count(calls.begin(), calls.end(), "19 idle");
    // Album's and Other's pages, new to the builders both, take turns:
    // each call in progress when one is stopped ends in the background
    EXPECT_GE(background, 1u) << "the call in progress when Album's page was stopped";
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "10") + background, 42u) << "the others as pages";
}

// Another user who asks for pages 1 and 2 of her folder by turns, five
// times a second, once kept every other folder from being built.  Now the
// other folder is finished all the same, and so is hers.
TEST_F(Daemon, FolderIsFinishedWhileAnotherUserAlternatesPages) {
    slow_tools();
    const std::string hers = "/share/Photos/Hers";
    photos_in(hers, "h", 60);
    photos_in(kOther, "o", 20);
    start({"--poll", "60", "--jobs", "2"});
    pid_t her = spawn_as(sandbox::kUser, [&] {
        for (int i = 0; i < 600 && !exists("/tmp/done"); ++i) {
            send_now(1, request_text(hers, 1 + i % 2));
            usleep(200 * 1000);
        }
    });
    ASSERT_TRUE(eventually([&] { return logged("]: building " + hers + ", page 2\n"); }));
    request(kOther, 1);
    EXPECT_TRUE(eventually([] { return logged("]: built 20 photo(s) of /share/Photos/Other\n"); }));
    EXPECT_TRUE(eventually([&] { return logged("]: built 60 photo(s) of " + hers + "\n"); }));
    sandbox::write_file("/tmp/done", "");
    EXPECT_EQ(wait_for_child(her), 0);
    size_t thumbnails = 0;
    for (const std::string &name : sandbox::names_in(kOther + "/.@__thumb"s))
        thumbnails += name.rfind("s100o", 0) == 0 || name.rfind("s800o", 0) == 0;
    EXPECT_EQ(thumbnails, 40u);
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
// for good.  Now the daemon takes them off as it starts, a request sent
// afterwards is built, and the log tells the first of them.
TEST_F(Daemon, OtherUsersMessagesCannotWedgeTheQueue) {
    sandbox::install_real_tools();
    start();  // makes the queue, which outlives the daemon
    ASSERT_EQ(init("stop").status, 0);

    ASSERT_EQ(fill_queue_as_other_user(), 16);
    images::Result refused = images::run({IMR_CLI, "request", kAlbum});
    EXPECT_EQ(refused.status, 1) << "the queue is full: " << refused.err;
    EXPECT_NE(refused.err.find("the queue stayed full for a second"), std::string::npos) << refused.err;
    start();
    EXPECT_TRUE(eventually([] { return waiting_messages() == 0; })) << "taken off as the daemon starts";
    images::make_marked(at("a.jpg"), 200, 150);
    request(kAlbum, 1);
    EXPECT_TRUE(eventually([] { return logged("built 1 photo(s) of /share/Photos/Album"); }));
    EXPECT_EQ(images::size_of(at(".@__thumb/s100a.jpg")), (images::Size{100, 75}));

    int dropped = 0;
    for (const std::string &line : log_lines())
        dropped += line.find("]: dropped a message of type ") != std::string::npos;
    EXPECT_EQ(dropped, 1) << "the first of the minute; the others only counted";
    EXPECT_TRUE(logged("]: dropped a message of type 2, 1024 bytes: not a request\n"));
}

// While other users flood the queue, with tiny messages and with messages
// that keep it full, the log grows by a few lines and the requests of root
// and of the web server's user still get through.
TEST_F(Daemon, FloodOfOtherMessages) {
    constexpr unsigned kWebUser = 33;
    sandbox::install_real_tools();
    images::make_marked(at("a.jpg"), 200, 150);
    start();
    const size_t lines_before = log_lines().size();
    auto flood = [](size_t size) {
        return [size] {
            for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
                 std::chrono::steady_clock::now() < end && !exists("/tmp/done");)
                send_now(2, std::string(size, 'f'));
        };
    };
    pid_t tiny = spawn_as(sandbox::kUser, flood(1)), full = spawn_as(sandbox::kUser, flood(1024));
    ASSERT_TRUE(eventually([] { return logged("]: dropped a message of type 2"); })) << "the flood has begun";
    auto requests = [] {
        int queued = 0;
        for (int i = 0; i < 20; ++i) {
            queued += images::run({IMR_CLI, "request", kAlbum}).status == 0;
            usleep(200 * 1000);
        }
        return queued;
    };
    pid_t web = spawn_as(kWebUser, [&] { _exit(requests()); });
    int root_queued = requests();
    int status = wait_for_child(web);
    sandbox::write_file("/tmp/done", "");
    wait_for_child(tiny);
    wait_for_child(full);
    EXPECT_GE(root_queued, 19);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) >= 19) << status;
    EXPECT_TRUE(eventually([] { return logged("]: built 1 photo(s) of /share/Photos/Album\n"); }));
    std::vector<std::string> lines = log_lines();
    std::string added;
    for (size_t i = lines_before; i < lines.size(); ++i) added += lines[i] + "\n";
    // dropped; building the page and the rest, the photo and the sum;
    // already being built; nothing to build: each once
    EXPECT_LE(lines.size() - lines_before, 7u) << added;
}

// A count file that a user writes in her own empty folder makes the next
// request look like work: each such pass builds nothing, and after the
// first its lines are bounded with the rest.
TEST_F(Daemon, PassesThatBuildNothingCannotFillTheLog) {
    const std::string hers = "/share/Photos/Hers";
    sandbox::make_dirs(hers);
    start();
    for (int i = 0; i < 20; ++i) {
        sandbox::write_file(hers + "/.count_down_number.pt", "1");
        ASSERT_TRUE(send_now(1, request_text(hers, 1)));
        ASSERT_TRUE(eventually([&] { return !exists(hers + "/.count_down_number.pt"); })) << i;
    }
    size_t lines = 0;
    for (const std::string &line : log_lines()) lines += line.find(hers) != std::string::npos;
    EXPECT_LE(lines, 3u) << read_file("/var/log/ImRd.log");
}

// Users who make the queue over and over, as fast as they can, while the
// daemon starts: it removes theirs and wins the race for its own.
TEST_F(Daemon, UsersRacingToMakeTheQueue) {
    sandbox::install_real_tools();
    images::make_marked(at("a.jpg"), 200, 150);
    std::vector<pid_t> squatters;
    for (int i = 0; i < 8; ++i)
        squatters.push_back(spawn_as(sandbox::kUser, [] {
            for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                 std::chrono::steady_clock::now() < end && !exists("/tmp/done");)
                msgget(kQueueKey, IPC_CREAT | 0666);
        }));
    ASSERT_TRUE(eventually([] { return msgget(kQueueKey, 0) >= 0; }));
    start();
    sandbox::write_file("/tmp/done", "");
    for (pid_t squatter : squatters) wait_for_child(squatter);
    EXPECT_TRUE(logged("]: removed a message queue that was not root's and made a new one\n"))
        << read_file("/var/log/ImRd.log");
    msqid_ds ds = {};
    ASSERT_EQ(msgctl(msgget(kQueueKey, 0), IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_perm.cuid, 0u);
    request(kAlbum, 1);
    EXPECT_TRUE(eventually([] { return logged("]: built 1 photo(s) of /share/Photos/Album\n"); }));
}

// A user who makes the daemon's queue before the daemon starts would own
// it and read every request off it.  The daemon makes its own instead, and
// until then nothing is sent to hers.
TEST_F(Daemon, QueueMadeFirstByAnotherUser) {
    sandbox::install_real_tools();
    images::make_marked(at("a.jpg"), 200, 150);
    ASSERT_EQ(sandbox::run_as_user([] { _exit(msgget(kQueueKey, IPC_CREAT | IPC_EXCL | 0666) >= 0 ? 0 : 1); }), 0);
    const int theirs = msgget(kQueueKey, 0);
    images::Result refused = images::run({IMR_CLI, "request", kAlbum});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("the image-resize daemon is not running"), std::string::npos) << refused.err;
    start();
    EXPECT_TRUE(logged("]: removed a message queue that was not root's and made a new one\n"));
    request(kAlbum, 1);
    EXPECT_TRUE(eventually([] { return logged("]: built 1 photo(s) of /share/Photos/Album\n"); }));
    int read = sandbox::run_as_user([&] {
        struct {
            long mtype;
            char mtext[1024];
        } msg;
        _exit(msgrcv(theirs, &msg, sizeof msg.mtext, 0, IPC_NOWAIT) >= 0 ? 1 : 0);
    });
    EXPECT_EQ(read, 0) << "her queue is gone with nothing read";
}

// Anyone may write to the queue: a request's text may lack its NULs, its
// page may be anything, and it may be too long.  Each is taken and logged,
// and the daemon goes on.
TEST_F(Daemon, RequestTextsOfAnyShape) {
    sandbox::write_file(at("a.jpg"), "jpeg");  // a photo that waits: a page 12 of its folder is built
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
        {"page too large",
         album + "\0"
                 "2147483648\0"s,
         page_one("2147483648")},
        {"page zero",
         album + "\0"
                 "0\0"s,
         page_one("0")},
        {"page negative",
         album + "\0"
                 "-3\0"s,
         page_one("-3")},
        {"page after a blank",
         album + "\0"
                 " 2\0"s,
         page_one(" 2")},
        {"page with a line end",
         album + "\0"
                 "1\n2026\0"s,
         page_one("1\\n2026")},
        {"no page", album + "\0"s, page_one("")},
        {"page without its NUL",
         album + "\0"
                 "12"s,
         "building the rest of /share/Photos/Album, page 12\n"},
        {"largest page",
         album + "\0"
                 "2147483647\0"s,
         "building the rest of /share/Photos/Album, page 2147483647\n"},
        {"no NUL at all", no_nul, "skipped " + no_nul + ": there is no such folder\n"},
        {"empty", "", "skipped : it is not below /share\n"},
        {"too long",
         no_nul + "\0"
                  "1\0"s,
         "dropped a message of type 1, over 1024 bytes: too long for a request\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        send_raw(1, c.text);
        EXPECT_TRUE(eventually([&] { return logged("]: " + c.logged); })) << read_file("/var/log/ImRd.log");
        EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), 0);
        restart();  // a fresh log minute: the first line of each kind is written
        pid = daemon_pid();
        fs::remove_all(at(".@__thumb"));  // the photo waits again
    }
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
    sandbox::write_file("/share/Photos/broken/a.jpg", "jpeg");
    sandbox::make_dirs("/etc/elsewhere");
    sandbox::make_dirs("/share/Photos/Album/.@__thumb");
    sandbox::write_file("/share/Photos/Album/.@__thumb/s100a.jpg", "thumbnail");
    fs::create_directory_symlink("Album/.@__thumb", "/share/Photos/Store");
    // imr request refuses these; a message another program sends gets there
    struct Case {
        const char *sent, *named;
    } cases[] = {
        {"/share/Photos/none", "/share/Photos/none: there is no such folder"},
        {"/etc/elsewhere", "/etc/elsewhere: it is not below /share"},
        {"/share/Photos/../../etc/elsewhere", "/share/Photos/../../etc/elsewhere: it has a component beginning"},
        // the store is no photo folder, however it is spelt: its
        // thumbnails would get thumbnails, and theirs too
        {"/share/Photos/Album/.@__thumb", "/share/Photos/Album/.@__thumb: it has a component beginning"},
        {"/share/Photos/Album/.@__thumb/", "/share/Photos/Album/.@__thumb: it has a component beginning"},
        {"/share/Photos//Album/.@__thumb//", "/share/Photos/Album/.@__thumb: it has a component beginning"},
        {"/share/Photos/Store", "/share/Photos/Store: it leads into a hidden folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sent);
        send_raw(1, std::string(c.sent) + std::string("\0"
                                                      "1\0",
                                                      3));
        EXPECT_TRUE(eventually([&] { return logged(std::string("]: skipped ") + c.named); }));
        restart();  // a fresh log minute: the first refusal of each is written
    }
    pid = daemon_pid();
    EXPECT_FALSE(exists("/share/Photos/Album/.@__thumb/.@__thumb"));
    EXPECT_FALSE(exists("/share/Photos/Album/.@__thumb/.count_down_number.pt"));
    // the library itself finds it cannot work there, and says so instead of
    // ending the daemon
    request("/share/Photos/broken", 1);
    EXPECT_TRUE(eventually([] { return logged("cannot build /share/Photos/broken: "); }));
    EXPECT_FALSE(exists("/etc/elsewhere/.@__thumb"));
    sandbox::make_dirs("/share/Photos/empty");
    request("/share/Photos/empty", 1);
    EXPECT_TRUE(eventually([] { return logged("request for /share/Photos/empty, page 1: nothing to build\n"); }));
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
    EXPECT_EQ(daemons_running(), 1);
    EXPECT_EQ(init("notify").status, 0);
    EXPECT_EQ(init("restart").status, 0);
    EXPECT_NE(daemon_pid(), pid);
    EXPECT_EQ(init("stop").status, 0);
    EXPECT_FALSE(exists("/var/run/ImRd.pid"));
    EXPECT_EQ(init("bogus").status, 2);
}

// imrd's own command line: --help for anyone, and every bad option named
// with what is wrong with it.
TEST_F(Daemon, CommandLine) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *said;  // on standard output for 0, else on standard error
    } cases[] = {
        {{"--help"}, 0, "  --log FILE      write the log to FILE, reopened on SIGHUP"},
        {{"--version"}, 0, "imrd "},
        {{"--bogus"}, 2, "imrd: unknown option --bogus\nusage: imrd "},
        {{"--jobs"}, 2, "imrd: --jobs needs a value\n"},
        {{"--jobs", "0"}, 2, "imrd: --jobs 0: not a whole number from 1\n"},
        {{"--poll", "x\nimrd: forged"}, 2, "imrd: --poll x\\nimrd: forged: not a whole number from 1\n"},
        {{"--verbose", "--verbose"}, 2, "imrd: --verbose given twice\n"},
        {{"--jobs", "2", "--help"}, 2, "imrd: --help takes no other option\n"},
        {{"--log", ""}, 2, "imrd: --log needs a file name\n"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv = {kDaemon};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        images::Result r = images::run(argv);
        SCOPED_TRACE(c.args[0]);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.said), std::string::npos) << r.out << r.err;
    }
    images::Result help = images::run({kDaemon, "--help"});
    for (const char *option : {"--poll SECONDS", "--jobs N", "--log FILE", "--verbose", "--help", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    // a user who tries it hears why it does not start
    images::Result as_user =
        images::run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", kDaemon});
    EXPECT_EQ(as_user.status, 1);
    EXPECT_EQ(as_user.err, "imrd: must run as root: it serves root's message queue and builds every user's folders\n");
    EXPECT_FALSE(exists("/var/run/ImRd.pid"));
}

// Whether a descriptor of process pid reaches path.
bool holds_open(long pid, const std::string &path) {
    for (const auto &fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        std::error_code error;
        if (fs::read_symlink(fd.path(), error) == path) return true;
    }
    return false;
}

// logrotate moves the log away and has the init script reload the daemon:
// it goes on in a new file, its pid file in place, and keeps nothing of
// the old one open (which logrotate compresses and removes later).  The
// log, as the init script starts it and as it is made anew, is for root
// and its group alone: it names every user's folders.
TEST_F(Daemon, LogReopenedAfterRotation) {
    start();
    long pid = daemon_pid();
    ASSERT_TRUE(eventually([] { return logged("]: started, polling every 60 s"); }));
    struct stat first = {};
    ASSERT_EQ(lstat("/var/log/ImRd.log", &first), 0);
    EXPECT_EQ(first.st_mode & 07777, 0640u) << "the log the init script started the daemon into";
    fs::rename("/var/log/ImRd.log", "/var/log/ImRd.log.1");
    ASSERT_EQ(init("reload").status, 0);
    ASSERT_TRUE(eventually([] { return logged("]: reopened the log\n"); }));
    struct stat st = {};
    ASSERT_EQ(lstat("/var/log/ImRd.log", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(daemon_pid(), pid);
    EXPECT_FALSE(gone(pid));
    EXPECT_FALSE(holds_open(pid, "/var/log/ImRd.log.1"));
    EXPECT_TRUE(holds_open(pid, "/var/log/ImRd.log"));
    fs::rename("/var/log/ImRd.log", "/var/log/ImRd.log.2");
    EXPECT_EQ(init("force-reload").status, 0) << "a second rotation too";
    ASSERT_TRUE(eventually([] { return logged("]: reopened the log\n"); }));
    ASSERT_EQ(init("stop").status, 0);
    EXPECT_TRUE(logged("]: stopped\n")) << "the daemon's last line is in the newest file";
    EXPECT_EQ(read_file("/var/log/ImRd.log.1").find("reopened"), std::string::npos);
    EXPECT_EQ(read_file("/var/log/ImRd.log.2").find("stopped"), std::string::npos);
}

// The daemon holds its pid file locked: a second one, started by hand,
// refuses to start and names the first, which goes on.  A file left by a
// daemon that was killed stops nobody.
TEST_F(Daemon, OneDaemonOnly) {
    start();
    long pid = daemon_pid();
    pid_t second = fork();
    if (second == 0) {
        int err = open("/tmp/second.err", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (err < 0 || dup2(err, 2) < 0) _exit(97);
        execl(kDaemon.c_str(), kDaemon.c_str(), "--poll", "60", static_cast<char *>(nullptr));
        _exit(98);
    }
    ASSERT_GT(second, 0);
    int ended_as = 0;
    bool ended = eventually([&] { return waitpid(second, &ended_as, WNOHANG) == second; });
    if (!ended) {
        kill(second, SIGKILL);
        waitpid(second, &ended_as, 0);
    }
    EXPECT_TRUE(ended) << "the second daemon went on running";
    EXPECT_TRUE(WIFEXITED(ended_as) && WEXITSTATUS(ended_as) == 1) << ended_as;
    const std::string said = read_file("/tmp/second.err");
    EXPECT_NE(said.find("]: not started: another imrd is running (pid " + std::to_string(pid) + ")\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(daemon_pid(), pid);
    EXPECT_EQ(daemons_running(), 1);
    EXPECT_EQ(init("status").out, "ImRd is running (" + std::to_string(pid) + ")\n");

    ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
    ASSERT_TRUE(eventually([&] { return gone(pid); }));
    ASSERT_EQ(daemon_pid(), pid) << "the killed daemon's file is left";
    start();
    EXPECT_NE(daemon_pid(), pid);
    EXPECT_FALSE(gone(daemon_pid()));
    EXPECT_EQ(daemons_running(), 1);
}

// A pid file left by a daemon killed outright whose pid another program
// has since: the init script takes that program for no daemon, never
// signals it, and starts a daemon.  Nor is a program that calls itself
// imrd the daemon: not another user's, and not root's when it runs
// another program.
TEST_F(Daemon, StalePidFileNamingAnotherProgram) {
    fs::copy_file("/bin/sleep", "/tmp/imrd");
    struct Case {
        const char *name;
        const char *program;
        bool as_user;
    } cases[] = {
        {"another program", "/bin/sleep", false},
        {"root's program called imrd", "/tmp/imrd", false},
        {"another user's program called imrd", "/tmp/imrd", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pid_t other = fork();
        if (other == 0) {
            if (c.as_user && (setgid(sandbox::kUser) != 0 || setuid(sandbox::kUser) != 0)) _exit(97);
            execl(c.program, "imrd", "60", static_cast<char *>(nullptr));
            _exit(98);
        }
        ASSERT_GT(other, 0);
        const bool named_imrd = c.program != "/bin/sleep"s;
        const std::string comm = "/proc/" + std::to_string(other) + "/comm";
        ASSERT_TRUE(eventually([&] { return read_file(comm) == (named_imrd ? "imrd\n" : "sleep\n"); }));
        sandbox::write_file("/var/run/ImRd.pid", std::to_string(other) + "\n");
        EXPECT_EQ(init("status").status, 3);
        EXPECT_NE(init("notify").status, 0);
        EXPECT_NE(init("stop").out.find("not running"), std::string::npos);
        EXPECT_EQ(waitpid(other, nullptr, WNOHANG), 0) << "the other program was signalled";
        start();
        EXPECT_NE(daemon_pid(), other);
        EXPECT_EQ(daemons_running(), named_imrd ? 2 : 1);
        ASSERT_EQ(init("stop").status, 0);
        kill(other, SIGKILL);
        waitpid(other, nullptr, 0);
    }
}

// The web server's user may not signal the daemon: its request still gets
// the page built, since the daemon looks at its queue on its own, and
// notify says so instead of failing.
TEST_F(Daemon, RequestFromAUserWhoMayNotSignalTheDaemon) {
    sandbox::install_real_tools();
    images::make_marked(at("a.jpg"), 200, 150);
    start({"--poll", "3600"});
    int ended_as = sandbox::run_as_user([] {
        int out = open("/tmp/request.out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(97);
        execl(IMR_CLI, IMR_CLI, "request", kAlbum, static_cast<char *>(nullptr));
        _exit(98);
    });
    const std::string said = read_file("/tmp/request.out");
    EXPECT_TRUE(WIFEXITED(ended_as) && WEXITSTATUS(ended_as) == 0) << ended_as << ": " << said;
    EXPECT_NE(said.find("it will pick the request up within a second"), std::string::npos) << said;
    EXPECT_TRUE(eventually([] { return logged("]: built 1 photo(s) of /share/Photos/Album\n"); }));
    EXPECT_EQ(images::size_of(at(".@__thumb/s100a.jpg")), (images::Size{100, 75}));
}

}  // namespace
