// The count-down number, the job lock and the daemon's pid.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>

#include "include/ImR.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using sandbox::exists;
using sandbox::read_file;
using sandbox::write_file;

// Exercises the small files that track a folder's thumbnail work: a countdown of waiting photos, a
// lock naming the job in progress, and the daemon's pid file. A scan creates the countdown, each
// update lowers it, and the update that reaches zero deletes it. The lock and the pid file are
// judged together, since a job counts as the same only when the lock's text matches and the caller
// is the daemon. The tests lay out these files by hand or through the calls themselves, then
// compare the results and what is left on disk.
constexpr const char *kFolder = "/share/P";
constexpr const char *kCount = "/share/P/.count_down_number.pt";
constexpr const char *kLock = "/share/P/.@__mylock_file";
constexpr const char *kPidFile = "/var/run/ImRd.pid";

std::string own_pid() { return std::to_string(getpid()); }

// The pid of a process that has been and gone.
pid_t gone_pid() {
    pid_t pid = fork();
    // _exit skips the exit handlers and the flushing of output buffers that the child copied from
    // the test process.
    if (pid == 0) _exit(0);
    // Until it is reaped the child remains a zombie whose pid still exists, and a signal sent to
    // that pid would still succeed.
    waitpid(pid, nullptr, 0);
    return pid;
}

// A process that waits until the test ends.
struct Sleeper {
    Sleeper() : pid(fork()) {
        // The child never leaves this loop, so it cannot return from the constructor and run the
        // rest of the test a second time.
        if (pid == 0)
            for (;;) pause();
    }
    // The wait after the kill keeps the process from lingering as a zombie once the scope is left.
    ~Sleeper() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid_t pid;
};

// Sets access and modification time to a whole second. If path is a symbolic link, the link itself
// is stamped and not its target.
void set_mtime(const std::string &path, time_t when) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

class CountFile : public sandbox::Test {
  protected:
    CountFile() { sandbox::make_dirs(kFolder); }
};

TEST_F(CountFile, CheckAndUpdate) {
    // The number is read leniently: leading blanks are skipped and text after the digits is
    // ignored, so "7 photos" counts as 7. Zero, a negative number, text without a number and an
    // empty file all read as -1, the same as no file.
    struct Case {
        std::optional<std::string> stored;
        int check_before, update;
        std::optional<std::string> stored_after;  // none: no count file
        int check_after;
    } cases[] = {
        {"5", 5, 4, "4", 4},
        {"2", 2, 1, "1", 1},
        {"1", 1, 0, std::nullopt, -1},
        {std::nullopt, -1, 0, std::nullopt, -1},
        {"0", -1, 0, std::nullopt, -1},
        {"-3", -1, 0, std::nullopt, -1},
        {"abc", -1, 0, std::nullopt, -1},
        {"", -1, 0, std::nullopt, -1},
        {" 12\n", 12, 11, "11", 11},
        {"7 photos", 7, 6, "6", 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored ? "holding \"" + *c.stored + "\"" : "no count file");
        // The case before may have left its file behind; removing one that is not there is no
        // error.
        fs::remove(kCount);
        if (c.stored) write_file(kCount, *c.stored);
        EXPECT_EQ(ImR_Check_Count_Down_Number(kFolder), c.check_before);
        // The result never drops below zero. From "1", and from a stored value that is not a
        // positive number, the call returns 0 and removes the file instead of storing 0.
        EXPECT_EQ(update_count_down_number(kFolder), c.update);
        EXPECT_EQ(exists(kCount), c.stored_after.has_value());
        if (c.stored_after) {
            EXPECT_EQ(read_file(kCount), *c.stored_after) << "the number alone, no line end";
        }
        EXPECT_EQ(ImR_Check_Count_Down_Number(kFolder), c.check_after);
    }
}

// Builders in several processes lower the number at once: not one
// decrement is lost.
TEST_F(CountFile, ConcurrentDecrementsAreExact) {
    // Eight processes with 100 decrements each take off 800 and leave 200; a lost update would
    // leave more. Starting above 800 matters, because reaching zero would delete the file in the
    // middle of the run.
    write_file(kCount, "1000");
    std::vector<pid_t> builders;
    for (int i = 0; i < 8; ++i) {
        pid_t pid = fork();
        if (pid == 0) {
            for (int n = 0; n < 100; ++n) update_count_down_number(kFolder);
            // Without this the child would go on with the outer loop and fork builders of its own.
            _exit(0);
        }
        builders.push_back(pid);
    }
    // The number is final only after every builder has ended.
    for (pid_t pid : builders) waitpid(pid, nullptr, 0);
    EXPECT_EQ(read_file(kCount), "200");
}

// A missing folder gives the same results as a folder without a count file, and neither call may
// create it.
TEST_F(CountFile, MissingFolder) {
    EXPECT_EQ(ImR_Check_Count_Down_Number("/share/none"), -1);
    EXPECT_EQ(update_count_down_number("/share/none"), 0);
    EXPECT_FALSE(exists("/share/none"));
}

// ---- ImR_Scan_New_Photo ------------------------------------------------------

class ScanNewPhoto : public sandbox::Test {
  protected:
    ScanNewPhoto() { sandbox::make_dirs(std::string(kFolder) + "/.@__thumb"); }

    // A photo and, when offset is given, its s100 thumbnail stamped offset
    // seconds after the photo's status-change time.
    static void photo(const std::string &name, std::optional<int> offset = std::nullopt,
                      const std::string &thumb_name = "") {
        std::string path = std::string(kFolder) + "/" + name;
        write_file(path, "photo");
        if (!offset) return;
        struct stat st;
        stat(path.c_str(), &st);
        std::string thumb = std::string(kFolder) + "/.@__thumb/s100" + (thumb_name.empty() ? name : thumb_name);
        write_file(thumb, "thumb");
        // The thumbnail is stamped because a photo's status-change time cannot be set by
        // utimensat. The stamp has no fraction of a second, so offset 0 counts as current when
        // whole seconds are compared.
        set_mtime(thumb, st.st_ctime + *offset);
    }
};

TEST_F(ScanNewPhoto, WhatWaitsForThumbnails) {
    // A photo waits when its s100 thumbnail is missing or older than the photo's status-change
    // time; a missing s800 does not matter. Names ending in jpg, gif or bmp count in any letter
    // case. A BMP's thumbnail has .JPG added to the full name, so scan.BMP needs s100scan.BMP.JPG.
    // Links are judged by their target, which has to exist.
    struct Case {
        const char *what;
        std::function<void()> lay_out;
        int waiting;
    } cases[] = {
        {"JPEG without thumbnails", [] { photo("a.jpg"); }, 1},
        {"GIF without thumbnails", [] { photo("a.GIF"); }, 1},
        {"s100 at the status-change time", [] { photo("a.JPG", 0); }, 0},
        {"s100 a second older", [] { photo("a.Jpg", -1); }, 1},
        {"s100 current, s800 missing", [] { photo("a.jpg", 5); }, 0},
        {"BMP without s100scan.bmp.JPG", [] { photo("scan.bmp", 0, "scan.bmp"); }, 1},
        {"BMP with a current s100scan.bmp.JPG", [] { photo("scan.BMP", 0, "scan.BMP.JPG"); }, 0},
        {"hidden photo", [] { photo(".a.jpg"); }, 0},
        {"directory", [] { sandbox::make_dirs(std::string(kFolder) + "/d.jpg"); }, 0},
        {"FIFO", [] { mkfifo((std::string(kFolder) + "/f.jpg").c_str(), 0644); }, 0},
        {"other extensions",
         [] {
             photo("a.jpeg");
             photo("a.png");
             photo("notes.txt");
             photo("noext");
         },
         0},
        {"link to a photo",
         [] {
             write_file("/share/real.jpg", "photo");
             fs::create_symlink("/share/real.jpg", std::string(kFolder) + "/link.jpg");
         },
         1},
        {"dangling link", [] { fs::create_symlink("/share/none.jpg", std::string(kFolder) + "/link.jpg"); }, 0},
        {"empty folder", [] {}, 0},
        {"three JPEGs, one current",
         [] {
             photo("a.jpg");
             photo("b.jpg", 0);
             photo("c.jpg");
         },
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Layouts would otherwise pile up, and a count file left by one case would be taken by the
        // next scan in place of a fresh count.
        sandbox::reset();
        sandbox::make_dirs(std::string(kFolder) + "/.@__thumb");
        c.lay_out();
        EXPECT_EQ(ImR_Scan_New_Photo(kFolder), c.waiting);
        if (c.waiting > 0) {
            EXPECT_EQ(read_file(kCount), std::to_string(c.waiting));
        } else {
            EXPECT_FALSE(exists(kCount)) << "no count file for nothing waiting";
        }
    }
}

TEST_F(ScanNewPhoto, StoredNumberIsTakenWithoutCounting) {
    // A count file that exists is enough to skip counting, even though two photos wait here. Its
    // number is returned as it reads, so "-2" gives -2 and "abc" gives 0, where
    // ImR_Check_Count_Down_Number returns -1 for such contents.
    struct Case {
        const char *stored;
        int result;
    } cases[] = {{"7", 7}, {"abc", 0}, {"-2", -2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        photo("a.jpg");
        photo("b.jpg");
        write_file(kCount, c.stored);
        EXPECT_EQ(ImR_Scan_New_Photo(kFolder), c.result);
        EXPECT_EQ(read_file(kCount), c.stored);
    }
}

TEST_F(ScanNewPhoto, UnopenableFolderIsAFailure) {
    write_file("/share/file", "not a folder");
    sandbox::make_dirs("/etc/private");
    fs::create_symlink("/etc/private", std::string(kFolder) + "/out");  // leads out of the share
    for (const std::string &folder :
         std::vector<std::string>{"/share/none", "/share/file", std::string(kFolder) + "/out"}) {
        SCOPED_TRACE(folder);
        testing::internal::CaptureStderr();
        // The three names fail for different reasons: missing, not a directory, and leading
        // outside the share. The result is -1 and not 0, which keeps a failure apart from an empty
        // folder.
        EXPECT_EQ(ImR_Scan_New_Photo(folder.c_str()), -1) << "the caller goes on";
        std::string err = testing::internal::GetCapturedStderr();
        // rfind with position 0 tests for a prefix, leaving the rest of the message open.
        EXPECT_EQ(err.rfind("scan_new_photo: ", 0), 0u) << err;
        EXPECT_EQ(err.back(), '\n');
        EXPECT_FALSE(exists(folder + "/.count_down_number.pt"));
    }
}

// ---- The job lock --------------------------------------------------------------

class JobLock : public sandbox::Test {
  protected:
    JobLock() { sandbox::make_dirs(kFolder); }
};

TEST_F(JobLock, NamesThePidPageAndSort) {
    create_lock_file(kFolder, 0, 2);
    EXPECT_EQ(read_file(kLock), "pid=" + own_pid() + "page_num=0sorttype=2");
    create_lock_file(kFolder, 1234, -1);
    EXPECT_EQ(read_file(kLock), "pid=" + own_pid() + "page_num=1234sorttype=-1");
    // This text is shorter than the one before it, so bytes left over from page 1234 and sort -1
    // would show at the end.
    create_lock_file(kFolder, 3, 1);
    EXPECT_EQ(read_file(kLock), "pid=" + own_pid() + "page_num=3sorttype=1") << "rewritten, not appended to";
    remove_lock_file(kFolder);
    EXPECT_FALSE(exists(kLock));
    // Removing a lock that is already gone has to pass quietly.
    remove_lock_file(kFolder);
    create_lock_file("/share/none", 1, 1);
    EXPECT_FALSE(exists("/share/none"));
}

// Writing through a link would alter a file elsewhere. Both kinds of target are tried: an existing
// one must keep its text, and a missing one must not be created.
TEST_F(JobLock, PlantedLinkIsNotFollowed) {
    write_file("/share/victim", "victim");
    fs::create_symlink("/share/victim", kLock);
    create_lock_file(kFolder, 1, 1);
    EXPECT_EQ(read_file("/share/victim"), "victim");
    // create_symlink throws if the name is taken, so whatever stands at the lock's name after the
    // first call is cleared; fs::remove deletes a link and not its target.
    fs::remove(kLock);
    fs::create_symlink("/share/absent", kLock);
    create_lock_file(kFolder, 1, 1);
    EXPECT_FALSE(exists("/share/absent"));
}

TEST_F(JobLock, DaemonPid) {
    pid_t gone = gone_pid();
    // The pid is accepted with blanks around it, but only if it is positive and its process still
    // exists. To kill(), zero and negative numbers mean process groups, so they cannot name a
    // single daemon.
    struct Case {
        std::optional<std::string> pid_file;
        int pid;
    } cases[] = {
        {std::nullopt, -1},
        {"", -1},
        {"abc", -1},
        {"0", -1},
        {"-5", -1},
        {own_pid(), getpid()},
        {" " + own_pid() + "\n", getpid()},
        {std::to_string(gone), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pid_file ? "pid file \"" + *c.pid_file + "\"" : "no pid file");
        fs::remove(kPidFile);
        if (c.pid_file) write_file(kPidFile, *c.pid_file);
        EXPECT_EQ(get_imr_daemon_pid(), c.pid);
    }
    // A live process other than the caller is reported too: the call tells who the daemon is, not
    // whether the caller is it.
    Sleeper other;
    write_file(kPidFile, std::to_string(other.pid));
    EXPECT_EQ(get_imr_daemon_pid(), other.pid);
}

TEST_F(JobLock, SameJobOnlyInsideTheDaemon) {
    // With our own pid in the file this test process plays the daemon, which the one matching case
    // below depends on.
    write_file(kPidFile, own_pid());
    EXPECT_EQ(ImR_Is_The_Same_Job(kFolder, 3, 1), 0) << "no lock file";
    create_lock_file(kFolder, 3, 1);
    EXPECT_EQ(ImR_Is_The_Same_Job(kFolder, 3, 1), 1);
    EXPECT_EQ(ImR_Is_The_Same_Job(kFolder, 3, 2), 0);
    EXPECT_EQ(ImR_Is_The_Same_Job(kFolder, 4, 1), 0);
    // Page 31 starts with the stored digit 3, so this catches a comparison that stops after the
    // leading digits.
    EXPECT_EQ(ImR_Is_The_Same_Job(kFolder, 31, 1), 0);

    const std::string ours = "pid=" + own_pid() + "page_num=3sorttype=1";
    // The whole content has to match, so a single added line end already makes it a different job.
    struct Case {
        const char *what;
        std::string lock;
    } cases[] = {
        {"line end", ours + "\n"},
        {"second line", ours + "\nmore"},
        {"trailing text", ours + "x"},
        {"empty", ""},
        {"another process", "pid=" + std::to_string(gone_pid()) + "page_num=3sorttype=1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        write_file(kLock, c.lock);
        EXPECT_EQ(ImR_Is_The_Same_Job(kFolder, 3, 1), 0);
    }

    // The loop left another process's lock behind. A matching one is put back so that the pid file
    // alone accounts for the two refusals below.
    create_lock_file(kFolder, 3, 1);
    {
        // Lives until the block closes, so the pid file names a running process that is not this
        // one.
        Sleeper daemon;
        write_file(kPidFile, std::to_string(daemon.pid));
        EXPECT_EQ(ImR_Is_The_Same_Job(kFolder, 3, 1), 0) << "our pass does not run inside the daemon";
    }
    fs::remove(kPidFile);
    EXPECT_EQ(ImR_Is_The_Same_Job(kFolder, 3, 1), 0) << "no daemon running";
}

}  // namespace

namespace {

// A null folder is refused with the calls' "nothing there" results, never a
// crash.
TEST(JobFiles, NullFolder) {
    // A plain TEST has no fixture to prepare the sandbox, so it is reset here.
    sandbox::reset();
    EXPECT_EQ(ImR_Check_Count_Down_Number(nullptr), -1);
    EXPECT_EQ(update_count_down_number(nullptr), 0);
    EXPECT_EQ(ImR_Scan_New_Photo(nullptr), -1);
    EXPECT_EQ(ImR_Is_The_Same_Job(nullptr, 1, 0), 0);
    // These three calls return nothing, so getting past them is the check.
    create_lock_file(nullptr, 1, 0);
    remove_lock_file(nullptr);
    recreate_thumbdir(nullptr, 1);
    EXPECT_EQ(ImR_Str_Case_Str(nullptr, "a"), nullptr);
    EXPECT_EQ(ImR_Str_Case_Str("a", nullptr), nullptr);
}

}  // namespace
