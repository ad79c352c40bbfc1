// imr generate FOLDER [--force]: the count set up, then one pass over the
// folder, with a progress bar on a terminal and a summary at the end.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>

#include "ImR.h"
#include "cli.h"

namespace imr {
namespace {

const char kHelp[] =
    "usage: imr generate FOLDER [--force]\n"
    "\n"
    "Builds the two thumbnails (100 and 800 pixels) of every photo of FOLDER\n"
    "that needs them: first the folder's count of waiting photos is set up,\n"
    "then one pass goes over the whole folder.\n"
    "\n"
    "  --force   throw the folder's thumbnail store away first and build\n"
    "            every photo again\n"
    "\n"
    "On a terminal a progress bar follows the folder's count of waiting photos\n"
    "and the library's own lines are not shown; otherwise they are printed as\n"
    "they come.  With --force the bar runs out early: the count holds only the\n"
    "photos that were waiting before.  A last line sums up:\n"
    "  photos           the files the pass visits: regular files of FOLDER whose\n"
    "                   names do not begin with '.' and end in .jpg, .gif or\n"
    "                   .bmp, in any case\n"
    "  built            the photos the pass built, as the library counts them\n"
    "  already current  photos minus built: thumbnails already up to date\n"
    "  failed           built photos left with a placeholder picture, or with\n"
    "                   no thumbnail at all (a broken file, say)\n"
    "A photo with failed thumbnails does not make the exit status 1.\n"
    "Hidden folders (the last part of the path begins with '.') are refused:\n"
    "the library makes no thumbnails in them.\n";

constexpr auto kPollInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

// ---- the photos and their thumbnails ------------------------------------

struct Stamp {
    bool present = false;
    ino_t ino = 0;
    struct timespec ctime = {};
    bool operator==(const Stamp &o) const {
        return present == o.present && ino == o.ino && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

// Each build renames a new file into place, so a rebuilt thumbnail has a
// new inode and a new status-change time.
Stamp stamp_of(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return {};
    return {true, st.st_ino, st.st_ctim};
}

struct Photo {
    std::string s100, s800;
    Stamp before100, before800;
};

std::string lower_extension(const std::string &name) {
    size_t dot = name.rfind('.');
    std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

bool regular_file(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The photos that a pass visits, with their thumbnails as they are now.
std::vector<Photo> photos_of(const std::string &folder) {
    std::vector<Photo> photos;
    DIR *dir = opendir(folder.c_str());
    if (!dir) return photos;
    while (const struct dirent *entry = readdir(dir)) {
        std::string name = entry->d_name, ext = lower_extension(name);
        if (name[0] == '.' || (ext != ".jpg" && ext != ".gif" && ext != ".bmp")) continue;
        if (!regular_file(folder + "/" + name)) continue;
        std::string thumb = name + (ext == ".bmp" ? ".JPG" : "");  // a BMP photo's thumbnails are JPEGs
        Photo p{folder + "/.@__thumb/s100" + thumb, folder + "/.@__thumb/s800" + thumb, {}, {}};
        p.before100 = stamp_of(p.s100);
        p.before800 = stamp_of(p.s800);
        photos.push_back(p);
    }
    closedir(dir);
    return photos;
}

// Built photos (a thumbnail replaced or missing) without two real thumbnails.
int failed_count(const std::vector<Photo> &photos) {
    int failed = 0;
    for (const Photo &p : photos) {
        Stamp now100 = stamp_of(p.s100), now800 = stamp_of(p.s800);
        bool built = !now100.present || !now800.present || !(now100 == p.before100) || !(now800 == p.before800);
        bool real = now100.present && now800.present && !is_placeholder(p.s100) && !is_placeholder(p.s800);
        if (built && !real) ++failed;
    }
    return failed;
}

bool hidden(const std::string &folder) {
    size_t slash = folder.rfind('/');
    std::string last = slash == std::string::npos ? folder : folder.substr(slash + 1);
    return !last.empty() && last[0] == '.';
}

// ---- the terminal -------------------------------------------------------

// Points fd at /dev/null until destroyed; real() is where it pointed.
class Muted {
  public:
    explicit Muted(int fd) : fd_(fd) {
        std::fflush(nullptr);
        saved_ = dup(fd);
        int null = open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && null >= 0) dup2(null, fd);
        if (null >= 0) close(null);
    }
    ~Muted() {
        std::fflush(nullptr);
        if (saved_ < 0) return;
        dup2(saved_, fd_);
        close(saved_);
    }
    Muted(const Muted &) = delete;
    Muted &operator=(const Muted &) = delete;
    int real() const { return saved_ >= 0 ? saved_ : fd_; }

  private:
    int fd_, saved_;
};

void write_all(int fd, const std::string &text) {
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// A bar on fd, drawn from the folder's count of waiting photos by a thread
// of its own while the pass runs in the caller's thread.
class ProgressBar {
  public:
    ProgressBar(int fd, const std::string &folder, int total)
        : fd_(fd), folder_(folder), total_(total), thread_([this] { loop(); }) {}
    ~ProgressBar() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_one();
        thread_.join();
        write_all(fd_, "\r\033[K");
    }
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

  private:
    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (int tick = 0; !wake_.wait_for(lock, kPollInterval, [this] { return done_; }); ++tick)
            draw(ImR_Check_Count_Down_Number(folder_.c_str()), tick);
    }
    void draw(int waiting, int tick) {
        std::string line;
        if (total_ <= 0) {  // nothing was waiting: --force, or only a check
            line = std::string("\r[") + "|/-\\"[tick % 4] + "] checking photos";
        } else {
            int built = std::clamp(total_ - std::max(waiting, 0), 0, total_);
            std::string bar(static_cast<size_t>(built * kBarWidth / total_), '#');
            bar.resize(kBarWidth, '.');
            line = "\r[" + bar + "] " + std::to_string(built) + "/" + std::to_string(total_) + " photos";
        }
        if (line != shown_) write_all(fd_, line);
        shown_ = line;
    }

    const int fd_;
    const std::string folder_;
    const int total_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::string shown_;
    std::thread thread_;  // last: starts when the rest is ready
};

// ---- the library ending the process ---------------------------------------

// The library ends the process when it cannot create a thumbnail directory
// or the temp area.  During a muted pass the streams come back first, and
// the exit status is this program's 1 instead of the library's -1.
std::atomic<int> g_real_stdout{-1}, g_real_stderr{-1};
std::atomic<bool> g_in_pass{false};

void on_exit_in_pass() {
    if (!g_in_pass) return;
    std::fflush(nullptr);
    if (g_real_stdout >= 0) dup2(g_real_stdout, 1);
    if (g_real_stderr >= 0) dup2(g_real_stderr, 2);
    write_all(2, "\nimr: generate: the library ended the process during the pass: a thumbnail directory "
                 "or the temp area could not be created\n");
    _exit(1);
}

class InPass {
  public:
    InPass(int real_stdout, int real_stderr) {
        static const bool registered = std::atexit(on_exit_in_pass) == 0;
        (void)registered;
        g_real_stdout = real_stdout;
        g_real_stderr = real_stderr;
        g_in_pass = true;
    }
    ~InPass() { g_in_pass = false; }
    InPass(const InPass &) = delete;
    InPass &operator=(const InPass &) = delete;
};

// ---- the subcommand -----------------------------------------------------

int pass_on_terminal(const std::string &folder, int force, int waiting) {
    Muted out(1);
    std::optional<Muted> err;
    if (isatty(2)) err.emplace(2);  // the engines' start lines would break the bar
    InPass guard(out.real(), err ? err->real() : -1);
    ProgressBar bar(out.real(), folder, waiting);
    return ImR_Generate_Thumb(folder.c_str(), force);
}

int pass_plain(const std::string &folder, int force) {
    InPass guard(-1, -1);
    int built = ImR_Generate_Thumb(folder.c_str(), force);
    std::fflush(stdout);
    return built;
}

int run(const Args &args) {
    const std::string folder = args.operands()[0];
    const int force = args.has("force") ? 1 : 0;
    if (hidden(folder)) throw Failure(printable(folder) + " is a hidden folder: no thumbnails are made in it");
    require_folder(folder);  // the count's set-up ends the process on a folder it cannot open

    auto start = std::chrono::steady_clock::now();
    std::vector<Photo> photos = photos_of(folder);
    int waiting = ImR_Scan_New_Photo(folder.c_str());
    int built = isatty(1) ? pass_on_terminal(folder, force, waiting) : pass_plain(folder, force);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

    int total = static_cast<int>(photos.size());
    std::printf("photos: %d, built: %d, already current: %d, failed: %d, time: %.1f s\n", total, built,
                std::max(total - built, 0), failed_count(photos), took.count());
    return 0;
}

}  // namespace

const Command kGenerate = {"generate", "build the thumbnails of a folder", kHelp, {{"force", false}}, 1, 1, "FOLDER",
                           run};

}  // namespace imr
