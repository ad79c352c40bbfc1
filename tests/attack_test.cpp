// The library run by root among users who plant links and files: each
// attack an unprivileged user of the sandbox can mount against a folder
// pass, and the safe form it meets.
#include <gtest/gtest.h>
#include <dirent.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <ctime>
#include <optional>
#include <set>
#include <sstream>
#include <filesystem>
#include <thread>

#include "include/ImR.h"
#include "tests/support/images.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using sandbox::exists;
using sandbox::FakeTool;
using sandbox::names_in;
using sandbox::read_file;
using sandbox::write_file;

constexpr const char *kFolder = "/share/Photos/Album";  // the user's own folder
constexpr const char *kTempArea = "/share/VOL1/.@__thumb_tmp";

std::string at(const std::string &name) { return std::string(kFolder) + "/" + name; }

unsigned mode_of(const std::string &path) {
    struct stat st = {};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Runs what the user does as the user; the test fails when it could not.
void as_user(const std::function<void()> &body) {
    int status = sandbox::run_as_user(body);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the user's step failed: " << status;
}

// A pass as root, its lines kept out of the test's output.
int pass(const char *folder = kFolder) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int built = ImR_Generate_Thumb(folder, 0);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return built;
}

// The appliance's layout: the share /share/Photos on the volume VOL1, a
// folder in it that belongs to the user, root's private files elsewhere.
class Attack : public sandbox::Test {
  protected:
    Attack() {
        sandbox::configure_default_share();
        fs::create_symlink("/share/VOL1/Photos", "/share/Photos");
        sandbox::make_dirs("/share/VOL1/Photos/Album");
        chown("/share/VOL1/Photos/Album", sandbox::kUser, sandbox::kUser);
        sandbox::make_dirs("/share/VOL1/Other");  // a share the user may not read
        write_file("/share/VOL1/Other/private.jpg", "another share's photo");
        chmod("/share/VOL1/Other", 0700);
        write_file("/etc/secret", "root's secret");
        chmod("/etc/secret", 0600);
    }

    // A folder pass with fake tools that succeed.
    void fake_tools() {
        jhead.emplace("/usr/local/sbin/jhead").prints("640 x 480\n");
        djpeg.emplace("/usr/local/sbin/djpeg").prints("pnm");
        convert.emplace("/usr/local/sbin/convert").writes(-1, "thumbnail");
    }

    // Nothing of the secrets reached a tool or the store.
    void expect_no_secret_read() {
        for (const std::string &dir : {std::string(at(".@__thumb")), std::string(kTempArea)})
            for (const std::string &name : names_in(dir))
                EXPECT_EQ(read_file(dir + "/" + name).find("secret"), std::string::npos) << name;
        for (auto *tool : {&jhead, &convert}) {
            if (!*tool) continue;
            for (const sandbox::Call &call : (*tool)->calls()) EXPECT_EQ(call.input.find("secret"), std::string::npos);
        }
    }

    std::optional<FakeTool> jhead, djpeg, convert;
};

TEST_F(Attack, ThumbnailStoreLinkedToASystemDirectory) {
    fake_tools();
    sandbox::make_dirs("/etc/victim");
    chmod("/etc/victim", 0755);
    write_file("/etc/victim/passwd", "root:x:0:0");
    write_file(at("IMG.jpg"), "photo");
    as_user([] { fs::create_symlink("/etc/victim", at(".@__thumb")); });

    EXPECT_EQ(pass(), -1);
    EXPECT_EQ(sandbox::events().size(), 1u) << "one event for the folder";
    ImR_Clean_Useless_Thumb(kFolder);
    EXPECT_EQ(mode_of("/etc/victim"), 0755u);
    EXPECT_EQ(names_in("/etc/victim"), std::vector<std::string>{"passwd"});
    EXPECT_EQ(read_file("/etc/victim/passwd"), "root:x:0:0");
    EXPECT_TRUE(fs::is_symlink(at(".@__thumb"))) << "the user's link is left as it is";
}

TEST_F(Attack, PhotosAndFoldersLinkedOutOfTheShare) {
    fake_tools();
    write_file("/share/VOL1/Photos/elsewhere.jpg", "a photo of the same share");
    as_user([] {
        fs::create_symlink("/etc/secret", at("secret.jpg"));
        fs::create_symlink("/share/VOL1/Other/private.jpg", at("other.jpg"));
        fs::create_symlink("/proc/self/environ", at("environ.jpg"));
        fs::create_symlink("../elsewhere.jpg", at("inside.jpg"));
    });
    EXPECT_EQ(pass(), 4) << "each gets its thumbnails: placeholders for the three that lead out";
    for (const char *name : {"secret.jpg", "other.jpg", "environ.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_file(at(".@__thumb/s100") + name), sandbox::kPlaceholder100);
        EXPECT_EQ(read_file(at(".@__thumb/s800") + name), sandbox::kPlaceholder800);
    }
    EXPECT_EQ(read_file(at(".@__thumb/s100inside.jpg")), "thumbnail");
    EXPECT_EQ(sandbox::events().size(), 3u) << "one event for each photo that leads out";
    expect_no_secret_read();

    sandbox::make_dirs("/share/VOL1/Other/2024");
    as_user([] { fs::create_symlink("/share/VOL1/Other/2024", at("linked folder")); });
    EXPECT_EQ(pass(at("linked folder").c_str()), -1);
    EXPECT_EQ(names_in("/share/VOL1/Other/2024"), std::vector<std::string>{}) << "nothing made there";
}

// The folder's own files (the count of waiting photos, the job lock) are
// written and removed only in a folder inside the share: a folder the user
// turns into a link out of it (between the pass's check and these steps,
// say) leaves root's files there as they were.
TEST_F(Attack, CountAndLockFilesStayInTheShare) {
    sandbox::make_dirs("/etc/victim");
    const std::string count = "/etc/victim/.count_down_number.pt", lock = "/etc/victim/.@__mylock_file";
    as_user([] { fs::create_symlink("/etc/victim", at("linked")); });
    const std::string linked = at("linked");
    ImR_Page_Content page = {};
    std::snprintf(page.path, sizeof page.path, "%s", linked.c_str());
    struct Case {
        const char *what;
        std::function<void()> step;
    } cases[] = {
        {"create_lock_file", [&] { create_lock_file(linked.c_str(), 1, 0); }},
        {"remove_lock_file", [&] { remove_lock_file(linked.c_str()); }},
        {"update_count_down_number", [&] { update_count_down_number(linked.c_str()); }},
        {"ImR_Scan_New_Photo", [&] { ImR_Scan_New_Photo(linked.c_str()); }},
        {"ImR_Generate_Thumb_Page", [&] { ImR_Generate_Thumb_Page(&page, nullptr, 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(count, "5");
        write_file(lock, "root's");
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        c.step();
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(read_file(count), "5");
        EXPECT_EQ(read_file(lock), "root's");
    }
    std::remove(count.c_str());
    std::remove(lock.c_str());
    create_lock_file(linked.c_str(), 1, 0);
    EXPECT_EQ(ImR_Check_Count_Down_Number(linked.c_str()), -1);
    EXPECT_EQ(names_in("/etc/victim"), std::vector<std::string>{}) << "nothing made there";
    create_lock_file(kFolder, 1, 0);
    EXPECT_TRUE(exists(at(".@__mylock_file"))) << "the share's own folder gets its lock";
}

// What the user plants at the names of the count file and the lock file,
// root's steps on the folder neither follow nor write through: a link to
// root's files is not read, a FIFO (a reader waiting on it) gets nothing
// and never holds a step up, and the user's own file behind a second name
// is read but not cut.
TEST_F(Attack, PlantedCountAndLockFilesAreNeitherFollowedNorWritten) {
    // what is in a file, or waits in a FIFO, without waiting for a writer
    auto read_now = [](const std::string &path) {
        std::string text;
        int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        char buf[256];
        for (ssize_t n; fd >= 0 && (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
        if (fd >= 0) close(fd);
        return text;
    };
    const std::string count = at(".count_down_number.pt"), lock = at(".@__mylock_file");
    const std::string job = "pid=" + std::to_string(getpid()) + "page_num=1sorttype=0";
    write_file("/var/run/ImRd.pid", std::to_string(getpid()));  // this process runs the daemon's job
    write_file("/etc/count", "42");
    write_file("/etc/lock", job);
    chmod("/etc/count", 0600);
    chmod("/etc/lock", 0600);
    struct Case {
        const char *what;
        std::function<void()> plant;  // as the user
        int scanned, checked, same_job;
        std::string count_after, lock_after;  // of what the names lead to
    } cases[] = {
        {"links to root's files",
         [&] {
             fs::create_symlink("/etc/count", count);
             fs::create_symlink("/etc/lock", lock);
         },
         1, -1, 0, "42", job},
        {"FIFOs",
         [&] {
             if (mkfifo(count.c_str(), 0666) != 0 || mkfifo(lock.c_str(), 0666) != 0) _exit(1);
         },
         1, -1, 0, "", ""},
        {"second names of the user's own files",
         [&] {
             write_file(at("mine"), "42");
             write_file(at("mine too"), job);
             fs::create_hard_link(at("mine"), count);
             fs::create_hard_link(at("mine too"), lock);
         },
         42, 42, 1, "42", job},
    };
    write_file(at("IMG.jpg"), "photo");  // waits for its thumbnails
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        as_user(c.plant);
        // a reader on each FIFO, so that a write would go through at once
        int readers[] = {open(count.c_str(), O_RDONLY | O_NONBLOCK), open(lock.c_str(), O_RDONLY | O_NONBLOCK)};
        EXPECT_EQ(ImR_Check_Count_Down_Number(kFolder), c.checked);
        EXPECT_EQ(ImR_Is_The_Same_Job(kFolder, 1, 0), c.same_job);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ImR_Scan_New_Photo(kFolder), c.scanned);
        testing::internal::GetCapturedStderr();
        update_count_down_number(kFolder);
        create_lock_file(kFolder, 2, 0);
        EXPECT_EQ(read_now(count), c.count_after);
        EXPECT_EQ(read_now(lock), c.lock_after);
        for (int fd : readers) close(fd);
        remove_lock_file(kFolder);
        EXPECT_FALSE(exists(lock)) << "the planted name goes";
        fs::remove(count);
    }
    EXPECT_EQ(read_file("/etc/count"), "42");
    EXPECT_EQ(read_file("/etc/lock"), job);
    EXPECT_EQ(read_file(at("mine")), "42");
    EXPECT_EQ(read_file(at("mine too")), job);
}

// The user swaps the folder for a link out of the share while root's pass
// builds it: the pass finishes the folder it opened, and root's files
// where the link leads are left as they were.
TEST_F(Attack, CountAndLockFilesOfAFolderSwappedDuringAPass) {
    fake_tools();
    convert->waits_for("/tmp/release", 1);
    const std::string trip = at("Trip"), moved = at("Trip before");
    as_user([&] {
        sandbox::make_dirs(trip);
        write_file(trip + "/IMG.jpg", "photo");
    });
    sandbox::make_dirs("/etc/victim");
    write_file("/etc/victim/.count_down_number.pt", "5");
    write_file("/etc/victim/.@__mylock_file", "root's");
    ASSERT_EQ(ImR_Scan_New_Photo(trip.c_str()), 1);
    ImR_Page_Content page = {};
    ASSERT_EQ(ImR_Get_Page_Content(trip.c_str(), 1, 0, "admin", &page), 0);

    std::thread build([&] {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ImR_Generate_Thumb_Page(&page, nullptr, 0);
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
    });
    for (int i = 0; i < 1200 && !convert->started(1); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(convert->started(1)) << "the pass has the folder open and builds its photo";
    EXPECT_TRUE(exists(trip + "/.@__mylock_file"));
    as_user([&] {
        fs::rename(trip, moved);
        fs::create_directory_symlink("/etc/victim", trip);
    });
    write_file("/tmp/release", "");
    build.join();

    EXPECT_EQ(names_in("/etc/victim"), (std::vector<std::string>{".@__mylock_file", ".count_down_number.pt"}));
    EXPECT_EQ(read_file("/etc/victim/.count_down_number.pt"), "5");
    EXPECT_EQ(read_file("/etc/victim/.@__mylock_file"), "root's");
    EXPECT_FALSE(exists(moved + "/.count_down_number.pt")) << "the walk of the folder it opened ended";
    EXPECT_FALSE(exists(moved + "/.@__mylock_file")) << "and its lock went with it";
}

// A photo that is a device or reads on past the size it reports never fills
// the temp area: copies take regular files only, and only their size.
TEST_F(Attack, EndlessFilesAreNotCopied) {
    fake_tools();
    as_user([] {
        fs::create_symlink("/proc/self/pagemap", at("pagemap.jpg"));
        fs::create_symlink("/dev/zero", at("zero.jpg"));
    });
    pass();
    EXPECT_EQ(read_file(at(".@__thumb/s100pagemap.jpg")), sandbox::kPlaceholder100);
    EXPECT_FALSE(exists(at(".@__thumb/s100zero.jpg"))) << "no regular file: no photo";
    EXPECT_EQ(names_in(kTempArea), std::vector<std::string>{});
}

// The engines as a root caller runs them for one 100-pixel thumbnail.
using Engine = int (*)(const char *src, const char *dst);
int jpeg(const char *src, const char *dst) { return resize_jpeg_image_ex(src, dst, 100, 0, nullptr); }
int gif(const char *src, const char *dst) { return resize_gif_image_ex(src, dst, 100, 0, nullptr, nullptr); }
int raw(const char *src, const char *dst) { return resize_raw_image_base_minmax(src, dst, 100, 0, 0, nullptr); }
int other(const char *src, const char *dst) { return resize_other_image_v2(src, dst, 100, 0, 0); }

// The user's images the engine tests run on, larger and smaller than 100
// pixels, of each kind, and broken ones.
void engine_sources() {
    images::make_marked(at("large.jpg"), 640, 480);
    images::make_marked(at("small.jpg"), 64, 48);
    images::make_marked(at("large.gif"), 320, 240, "GIF");
    images::make_marked(at("small.gif"), 64, 48, "GIF");
    images::make_marked(at("large.png"), 640, 480, "PNG");
    images::make_marked(at("small.png"), 64, 48, "PNG");
    images::make_marked(at("preview.jpg"), 640, 480);
    images::make_dng(at("photo.dng"), at("preview.jpg"));
    write_file(at("broken.jpg"), "no picture");
    write_file(at("broken.gif"), "no picture");
}

// A root caller points an engine at a folder the user writes, where she has
// planted a link at the output's name: no write of the engine goes through
// it, neither the tool's (the link is replaced by the thumbnail) nor the
// unchanged copy of a small image, the placeholder's copy, the empty file
// that stands in when the placeholder cannot be read, or the time stamps.
TEST_F(Attack, EngineOutputsDoNotFollowPlantedLinks) {
    sandbox::install_real_tools();
    engine_sources();
    struct Case {
        const char *what;
        Engine engine;
        const char *source;
        bool placeholders;  // false: the pictures cannot be read, the empty fallback runs
        int result;
    } cases[] = {
        {"JPEG, scaled", jpeg, "large.jpg", true, 0},
        {"JPEG, copied", jpeg, "small.jpg", true, 0},
        {"GIF, resized", gif, "large.gif", true, 0},
        {"GIF, copied", gif, "small.gif", true, 0},
        {"RAW", raw, "photo.dng", true, 0},
        {"other", other, "large.png", true, 0},
        {"JPEG, placeholder copied", jpeg, "broken.jpg", true, -1},
        {"JPEG, empty fallback", jpeg, "broken.jpg", false, -1},
        {"GIF, placeholder copied", gif, "broken.gif", true, -1},
        {"GIF, empty fallback", gif, "broken.gif", false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(sandbox::kPic100, sandbox::kPlaceholder100);
        write_file(sandbox::kPic800, sandbox::kPlaceholder800);
        write_file(sandbox::kPicDefault, sandbox::kPlaceholderDefault);
        if (!c.placeholders)
            for (const char *pic : {sandbox::kPic100, sandbox::kPic800, sandbox::kPicDefault}) fs::remove(pic);
        write_file("/etc/secret", "root's secret");
        chmod("/etc/secret", 0600);
        struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
        utimensat(AT_FDCWD, "/etc/secret", old_times, 0);
        fs::remove(at("thumb"));
        as_user([] { fs::create_symlink("/etc/secret", at("thumb")); });
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int result = c.engine(at(c.source).c_str(), at("thumb").c_str());
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(read_file("/etc/secret"), "root's secret");
        EXPECT_EQ(mode_of("/etc/secret"), 0600u);
        struct stat st = {};
        ASSERT_EQ(stat("/etc/secret", &st), 0);
        EXPECT_EQ(st.st_mtime, 1000000000) << "no time stamp through the link";
        if (c.result == 0) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at("thumb")))) << "the link gave way to the thumbnail";
            EXPECT_GT(fs::file_size(at("thumb")), 0u);
        }
    }
}

// change_thumb_time on a link gives the link the times, never its target.
TEST_F(Attack, TimeStampsAreNotGivenThroughALink) {
    write_file(at("photo.jpg"), "photo");
    write_file("/etc/secret", "root's secret");
    struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    utimensat(AT_FDCWD, "/etc/secret", old_times, 0);
    as_user([] { fs::create_symlink("/etc/secret", at("thumb")); });
    EXPECT_EQ(change_thumb_time(at("photo.jpg").c_str(), at("thumb").c_str()), 0);
    struct stat st = {};
    ASSERT_EQ(stat("/etc/secret", &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
    struct stat photo = {}, link = {};
    ASSERT_EQ(stat(at("photo.jpg").c_str(), &photo), 0);
    ASSERT_EQ(lstat(at("thumb").c_str(), &link), 0);
    EXPECT_EQ(link.st_mtime, photo.st_mtime) << "the link itself has the photo's time";
}

// While root builds a private folder, the copies of its photos in the
// shared temp area are root's alone: another user can neither read nor
// change nor replace them.
TEST_F(Attack, TempAreaCopiesArePrivateDuringABuild) {
    fake_tools();
    convert->waits_for("/tmp/release", 1);
    images::make_marked(at("IMG.jpg"), 64, 48);
    chmod(kFolder, 0700);
    std::thread build([] { pass(); });
    auto building = [&] { return convert->started(1); };
    for (int i = 0; i < 1200 && !building(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(building());
    std::vector<std::string> names = names_in(kTempArea);
    EXPECT_FALSE(names.empty());
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        std::string path = std::string(kTempArea) + "/" + name;
        EXPECT_EQ(mode_of(path) & 077, 0u);
        as_user([&] {
            if (open(path.c_str(), O_RDONLY) >= 0 || open(path.c_str(), O_WRONLY) >= 0) _exit(1);
            if (unlink(path.c_str()) == 0 || rename(path.c_str(), (path + ".mine").c_str()) == 0) _exit(2);
        });
    }
    write_file("/tmp/release", "");
    build.join();
    chmod(kFolder, 0755);
    EXPECT_EQ(mode_of(at(".@__thumb")), 01777u);
    EXPECT_EQ(mode_of(at(".@__thumb/s100IMG.jpg")), 0644u) << "readable by all, written by its owner";
    // what another user can do to root's finished thumbnail: read it, but
    // neither change, remove nor replace it (the store is sticky)
    const std::string thumb = at(".@__thumb/s100IMG.jpg");
    as_user([&] {
        if (open(thumb.c_str(), O_RDONLY) < 0) _exit(1);
        if (open(thumb.c_str(), O_WRONLY) >= 0) _exit(2);
        if (unlink(thumb.c_str()) == 0) _exit(3);
        sandbox::write_file(at(".@__thumb/mine"), "planted");
        if (rename(at(".@__thumb/mine").c_str(), thumb.c_str()) == 0) _exit(4);
    });
    EXPECT_EQ(names_in(kTempArea), std::vector<std::string>{});
}

// What another user watching the temp area met there: every name that
// appeared, and those of them it could open for reading.
struct Watched {
    std::set<std::string> seen, opened;
};

// Tries every name of the temp area, and every name events is about, as
// the watching user: a name is tried the moment it is made, written or has
// its mode changed.
class TempAreaWatch {
  public:
    explicit TempAreaWatch(Watched *watched) : watched_(watched) {}

    // Watches until stop_fd reads end of file; ready_fd gets a byte once
    // the watch is set.  Runs as the user.
    void run(int ready_fd, int stop_fd) {
        int events = inotify_init1(IN_CLOEXEC);
        const uint32_t kinds = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_TO;
        if (events < 0 || inotify_add_watch(events, kTempArea, kinds) < 0) _exit(3);
        if (write(ready_fd, "r", 1) != 1) _exit(4);
        for (bool stopping = false; !stopping;) {
            struct pollfd fds[] = {{events, POLLIN, 0}, {stop_fd, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) _exit(5);
            stopping = fds[1].revents != 0;
            if (fds[0].revents != 0) try_events(events);
            try_all();
        }
    }

  private:
    void try_name(const std::string &name) {
        watched_->seen.insert(name);
        int fd = open((std::string(kTempArea) + "/" + name).c_str(), O_RDONLY | O_NONBLOCK);
        if (fd >= 0) watched_->opened.insert(name);
        if (fd >= 0) close(fd);
    }

    void try_events(int events) {
        alignas(struct inotify_event) char buf[16384];
        ssize_t n = read(events, buf, sizeof buf);
        for (ssize_t at = 0; at < n;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buf + at);
            if (event->len > 0) try_name(event->name);
            at += static_cast<ssize_t>(sizeof *event + event->len);
        }
    }

    void try_all() {
        DIR *dir = opendir(kTempArea);
        if (!dir) return;
        while (const struct dirent *entry = readdir(dir))
            if (entry->d_name[0] != '.') try_name(entry->d_name);
        closedir(dir);
    }

    Watched *watched_;
};

// The watch as the user in a process of its own, from construction until
// finish().
class WatchingUser {
  public:
    WatchingUser() {
        if (pipe2(ready_, O_CLOEXEC) != 0 || pipe2(stop_, O_CLOEXEC) != 0 || pipe2(report_, O_CLOEXEC) != 0) return;
        watcher_ = std::thread([this] {
            status_ = sandbox::run_as_user([this] { watch(); });
            close(ready_[1]);  // a watch that ended before it was set reads as end of file
        });
        char byte = 0;
        ready_ok_ = read(ready_[0], &byte, 1) == 1;
    }
    ~WatchingUser() {
        if (watcher_.joinable()) finish();
    }

    bool ready() const { return ready_ok_; }

    // Ends the watch; what the user met.
    Watched finish() {
        close(stop_[1]);
        close(report_[1]);
        Watched watched;
        std::istringstream lines(drain(report_[0]));
        for (std::string kind, name; lines >> kind >> name;)
            (kind == "opened" ? watched.opened : watched.seen).insert(name);
        watcher_.join();
        EXPECT_TRUE(WIFEXITED(status_) && WEXITSTATUS(status_) == 0) << "the watch failed: " << status_;
        return watched;
    }

  private:
    void watch() {
        close(stop_[1]);
        close(report_[0]);
        Watched watched;
        TempAreaWatch(&watched).run(ready_[1], stop_[0]);
        std::string report;
        for (const std::string &name : watched.seen) report += "seen " + name + "\n";
        for (const std::string &name : watched.opened) report += "opened " + name + "\n";
        if (write(report_[1], report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(6);
    }

    static std::string drain(int fd) {
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
        close(fd);
        return text;
    }

    int ready_[2] = {-1, -1}, stop_[2] = {-1, -1}, report_[2] = {-1, -1};
    bool ready_ok_ = false;
    int status_ = -1;
    std::thread watcher_;
};

// Whether some name in names holds part.
bool any_name(const std::set<std::string> &names, const std::string &part) {
    for (const std::string &name : names)
        if (name.find(part) != std::string::npos) return true;
    return false;
}

// The report the kit's jhead gives for the photo under its name in the
// temp area, the date of the file left out.
std::string jhead_report(const std::string &photo, const std::string &name) {
    const std::string shown = std::string(kTempArea) + "/" + name;
    fs::copy_file(photo, shown);
    images::Result result = images::run({"/usr/local/sbin/jhead", "/share/.@__thumb_tmp/" + name});
    fs::remove(shown);
    return result.out;
}

std::string without_date(const std::string &report) {
    std::istringstream lines(report);
    std::string kept;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("File date", 0) != 0) kept += line + "\n";
    return kept;
}

// While root builds a private folder with the real tools, another user
// watching the shared temp area can open nothing of it: not the copies,
// not a thumbnail while a tool writes it or before it is in the store, not
// a side file, whatever engine the photo takes.  The finished thumbnails
// and side files are in the store as always, readable by all.
TEST_F(Attack, PrivateFolderBuildOpensNothingInTheTempArea) {
    sandbox::install_real_tools();
    const std::string folder = "/share/Photos/Private", store = folder + "/.@__thumb/";
    sandbox::make_dirs(folder);
    images::make_marked(folder + "/small.jpg", 64, 48);  // copied as its own thumbnail
    images::make_marked(folder + "/large.jpg", 1600, 1200);
    images::make_marked(folder + "/turned.jpg", 640, 480);
    images::set_orientation(folder + "/turned.jpg", 6);
    images::make_marked(folder + "/anim.gif", 320, 240, "GIF");
    images::make_marked(folder + "/scan.bmp", 320, 240, "BMP");
    chmod(folder.c_str(), 0700);
    sandbox::make_dirs(kTempArea);
    chmod(kTempArea, 01777);

    WatchingUser user;
    ASSERT_TRUE(user.ready());
    write_file(std::string(kTempArea) + "/visible", "root's, readable by all");  // what the watch must open
    chmod((std::string(kTempArea) + "/visible").c_str(), 0644);
    EXPECT_EQ(pass(folder.c_str()), 5);
    Watched watched = user.finish();
    EXPECT_EQ(watched.opened, std::set<std::string>{"visible"});
    for (const char *part : {"old-", "new-", "bmp-", "dulk-exif-", ".rotate."})
        EXPECT_TRUE(any_name(watched.seen, part)) << "the watch saw no " << part << " file";

    const char *const thumbs[] = {"small.jpg", "large.jpg", "turned.jpg", "anim.gif", "scan.bmp.JPG"};
    for (const char *thumb : thumbs)
        for (const char *size : {"s100", "s800"}) {
            SCOPED_TRACE(std::string(size) + thumb);
            EXPECT_EQ(mode_of(store + size + thumb), 0644u);
        }
    for (const char *photo : {"small.jpg", "large.jpg", "turned.jpg"}) {
        SCOPED_TRACE(photo);
        const std::string side = store + photo + ".exif";
        EXPECT_EQ(mode_of(side), 0644u);
        EXPECT_EQ(without_date(read_file(side)), without_date(jhead_report(folder + "/" + photo, photo)));
    }
    EXPECT_NE(read_file(store + "turned.jpg.exif").find("Orientation: 6"), std::string::npos);
    EXPECT_EQ(images::red_corner(store + "s100turned.jpg"), "top-right");
    fs::remove(std::string(kTempArea) + "/visible");
    EXPECT_EQ(names_in(kTempArea), std::vector<std::string>{});
}

// Whatever engine writes a destination that is not there yet (in the temp
// area, say), under root's usual umask, the file is root's alone from the
// moment it is made: written by a tool, copied from a small image, or the
// placeholder after a failure.  Another user opens none of them.
TEST_F(Attack, EnginesMakeNewFilesPrivate) {
    sandbox::install_real_tools();
    umask(022);
    sandbox::make_dirs(kTempArea);
    chmod(kTempArea, 01777);
    engine_sources();
    struct Case {
        const char *what;
        Engine engine;
        const char *source;
        int result;
    } cases[] = {
        {"JPEG, scaled", jpeg, "large.jpg", 0},
        {"JPEG, copied", jpeg, "small.jpg", 0},
        {"GIF, scaled", gif, "large.gif", 0},
        {"GIF, copied", gif, "small.gif", 0},
        {"RAW", raw, "photo.dng", 0},
        {"other, scaled", other, "large.png", 0},
        {"other, copied", other, "small.png", 0},
        {"placeholder", jpeg, "broken.jpg", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string dst = std::string(kTempArea) + "/made-by-" + std::to_string(&c - cases);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int result = c.engine(at(c.source).c_str(), dst.c_str());
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.result);
        EXPECT_GT(fs::file_size(dst), 0u);
        EXPECT_EQ(mode_of(dst), 0600u);
        as_user([&] {
            if (open(dst.c_str(), O_RDONLY) >= 0) _exit(1);
        });
    }
}

// Every tool runs with a bound on its CPU time, memory and output, so no
// photo can hang the pass or fill the volume.
TEST_F(Attack, ToolsRunUnderLimits) {
    write_file("/usr/local/sbin/jhead",
               "#!/bin/sh\n{ ulimit -t; ulimit -f; ulimit -c; } > /tmp/limits\necho '640 x 480'\n");
    chmod("/usr/local/sbin/jhead", 0755);
    FakeTool convert_tool("/usr/local/sbin/convert");
    convert_tool.writes(-1, "thumbnail");
    write_file(at("IMG.jpg"), "photo");
    pass();
    std::vector<std::string> limits;
    std::istringstream lines(read_file("/tmp/limits"));
    for (std::string line; std::getline(lines, line);) limits.push_back(line);
    ASSERT_EQ(limits.size(), 3u);
    EXPECT_EQ(limits[0], "60") << "CPU seconds";
    EXPECT_NE(limits[1], "unlimited") << "file size";
    EXPECT_EQ(limits[2], "0") << "core files";
}

// Photos made to hang or exhaust the tools: the bounded kit refuses them,
// each gets its placeholders (the JPEG one event), and the pass goes on
// to the next photo.
TEST_F(Attack, PhotosMadeToHangTheToolsGetPlaceholders) {
    sandbox::install_real_tools();
    images::make_looped_exif_jpeg(at("looped.jpg"));
    images::make_gif_bomb(at("bomb.gif"));
    images::make_marked(at("good.jpg"), 640, 480);
    EXPECT_EQ(pass(), 3);
    for (const char *name : {"looped.jpg", "bomb.gif"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(read_file(at(".@__thumb/s100") + name), read_file(sandbox::kPic100));
    }
    EXPECT_EQ(images::size_of(at(".@__thumb/s100good.jpg")), (images::Size{100, 75}));
    EXPECT_EQ(sandbox::events(),
              std::vector<std::string>{
                  "ImR_all: Generate /share/Photos/Album/looped.jpg failed. (Unable to open image file.)"});
    EXPECT_FALSE(exists(at(".@__thumb/looped.jpg.exif")));
}

// A name that leaves no room for "s100" before it gets no thumbnails,
// one event, is not counted as waiting and leaves nothing behind.
TEST_F(Attack, NameTooLongForItsThumbnails) {
    fake_tools();
    const std::string name = std::string(248, 'n') + ".jpg";  // 252 bytes
    write_file(at(name), "photo");
    write_file(at("IMG.jpg"), "photo");
    testing::internal::CaptureStderr();
    EXPECT_EQ(ImR_Scan_New_Photo(kFolder), 1);
    testing::internal::GetCapturedStderr();
    fs::remove(at(".count_down_number.pt"));
    EXPECT_EQ(pass(), 1);
    EXPECT_EQ(sandbox::events().size(), 1u);
    EXPECT_EQ(names_in(at(".@__thumb")), (std::vector<std::string>{"IMG.jpg.exif", "s100IMG.jpg", "s800IMG.jpg"}));
    EXPECT_EQ(names_in(kTempArea), std::vector<std::string>{});
}

// A pass killed mid-build leaves its private files; the next pass takes
// them away and builds what was left.
TEST_F(Attack, KilledPassLeavesNothingAfterTheNext) {
    fake_tools();
    convert->waits_for("/tmp/release", 1);
    for (const char *name : {"a.jpg", "b.jpg"}) write_file(at(name), "photo");
    pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        pass();
        _exit(0);
    }
    for (int i = 0; i < 1200 && !convert->started(1); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(convert->started(1));
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::vector<std::string> left = names_in(kTempArea);
    EXPECT_FALSE(left.empty()) << "the killed build's files";
    for (const std::string &name : left) {  // older than a build just starting
        struct timespec long_ago[2] = {{std::time(nullptr) - 60, 0}, {std::time(nullptr) - 60, 0}};
        utimensat(AT_FDCWD, (std::string(kTempArea) + "/" + name).c_str(), long_ago, AT_SYMLINK_NOFOLLOW);
    }
    write_file("/tmp/release", "");
    EXPECT_EQ(pass(), 2);
    EXPECT_EQ(names_in(kTempArea), std::vector<std::string>{});
    EXPECT_FALSE(exists(at(".count_down_number.pt")));
}

// A pass takes from the temp area only what builders left there: their
// names, unheld and older than a build's start, or older than an hour;
// anything else there, and the files of a live build, stay.
TEST_F(Attack, TempAreaSweepTakesOnlyLeftovers) {
    fake_tools();
    sandbox::make_dirs(kTempArea);
    const time_t now = std::time(nullptr);
    struct Case {
        const char *name;
        time_t age;
        bool held, stays;
    } cases[] = {
        {"old-Ab12Cd", 60, false, false},
        {"new-Ab12Cd", 60, false, false},
        {"bmp-Ab12Cd", 60, false, false},
        {"dulk-exif-Ab12Cd", 60, false, false},
        {"new-Ab12Cd.rotate.1700000000", 60, false, false},
        {"old-Ef34Gh", 60, true, true},
        {"old-Ij56Kl", 7200, true, false},
        {"new-Mn78Op", 1, false, true},
        {"users-file", 7200, false, true},
        {"olden", 7200, false, true},
    };
    std::vector<int> locks;
    for (const Case &c : cases) {
        const std::string path = std::string(kTempArea) + "/" + c.name;
        write_file(path, "part of a build");
        if (c.held) {
            locks.push_back(open(path.c_str(), O_RDONLY));
            ASSERT_EQ(flock(locks.back(), LOCK_EX), 0);
        }
        struct timespec times[2] = {{now - c.age, 0}, {now - c.age, 0}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    pass();
    for (const Case &c : cases) EXPECT_EQ(exists(std::string(kTempArea) + "/" + c.name), c.stays) << c.name;
    for (int fd : locks) close(fd);
}

// The small volume as the default share's, with the album on it.
std::string small_volume_album() {
    write_file("/etc/config/nas.conf", "[Shares]\ndefMultimedia = Photos\n");
    write_file("/etc/config/smb.conf", std::string("[Photos]\npath = ") + sandbox::kSmallVolume + "/Photos\n");
    const std::string album = std::string(sandbox::kSmallVolume) + "/Photos/Album";
    sandbox::make_dirs(album);
    fs::create_symlink(std::string(sandbox::kSmallVolume) + "/Photos", "/share/Photos");
    return album;
}

// Fills the small volume but for `left` bytes; the filler's path.
std::string fill_small_volume(uintmax_t left) {
    const std::string filler = std::string(sandbox::kSmallVolume) + "/filler";
    fs::space_info space = fs::space(sandbox::kSmallVolume);
    write_file(filler, std::string(static_cast<size_t>(space.available - left), 'f'));
    return filler;
}

// A tool that fails on a volume without room fails for the volume, not for
// the photo: no placeholder goes in that would count as current for ever.
TEST(FullVolume, FailureWithoutRoomLeavesNothingCurrent) {
    sandbox::reset();
    small_volume_album();
    FakeTool jhead("/usr/local/sbin/jhead"), djpeg("/usr/local/sbin/djpeg"), convert("/usr/local/sbin/convert");
    jhead.prints("640 x 480\n");
    convert.exits(1);
    write_file(at("IMG.jpg"), "photo");
    std::string filler = fill_small_volume(200 * 1024);  // room for placeholders, not for a build
    EXPECT_EQ(pass(), 0);
    EXPECT_FALSE(exists(at(".@__thumb/s100IMG.jpg")));
    fs::remove(filler);
    convert.exits(0).writes(-1, "thumbnail");
    EXPECT_EQ(pass(), 1);
    EXPECT_EQ(read_file(at(".@__thumb/s100IMG.jpg")), "thumbnail");
}

// A volume that fills up during a pass: no thumbnail is left cut short or
// empty under its name, no failure counts as current, and once there is
// room again the next pass repairs every photo.
TEST(FullVolume, PassThenFreedVolume) {
    sandbox::reset();
    sandbox::install_real_tools();
    small_volume_album();
    const int photos = 24;
    for (int i = 0; i < photos; ++i) images::make_marked(at("IMG_" + std::to_string(i) + ".jpg"), 640, 480);
    std::string filler = fill_small_volume(150 * 1024);

    pass();
    int whole = 0;
    for (const std::string &name : names_in(at(".@__thumb"))) {
        if (name.rfind("s", 0) != 0) continue;
        SCOPED_TRACE(name);
        EXPECT_GT(fs::file_size(at(".@__thumb/" + name)), 0u);
        EXPECT_EQ(images::format_of(at(".@__thumb/" + name)), "JPEG") << "a thumbnail or nothing";
        ++whole;
    }
    EXPECT_LT(whole, 2 * photos) << "the volume ran full";

    fs::remove(filler);
    pass();
    for (int i = 0; i < photos; ++i)
        for (const char *size : {"s100", "s800"}) {
            std::string thumb = at(std::string(".@__thumb/") + size + "IMG_" + std::to_string(i) + ".jpg");
            SCOPED_TRACE(thumb);
            EXPECT_EQ(images::format_of(thumb), "JPEG");
            EXPECT_EQ(images::size_of(thumb).width, size == std::string("s100") ? 100 : 640);
        }
    EXPECT_EQ(names_in(std::string(sandbox::kSmallVolume) + "/.@__thumb_tmp"), std::vector<std::string>{});
}

}  // namespace
