// imr generate FOLDER [--force] [--jobs N]: the count set up, then one
// pass over the folder with several builders, with a progress bar on a
// terminal and a summary at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "ImR.h"
#include "cli.h"
#include "common/output.h"
#include "common/pass_photos.h"

namespace imr {
namespace {

const char kHelp[] =
    "usage: imr generate FOLDER [--force] [--jobs N] [-q|--quiet]\n"
    "\n"
    "Builds the two thumbnails (100 and 800 pixels) of every photo of FOLDER\n"
    "that needs them: first the folder's count of waiting photos is set up,\n"
    "then one pass goes over the whole folder.\n"
    "\n"
    "  --force   throw the folder's thumbnail store away first and build\n"
    "            every photo again\n"
    "  --jobs N  build up to N photos at once (a whole number, 1 or more;\n"
    "            default: the number of cores)\n"
    "  -q, --quiet   the summary line only\n"
    "\n"
    "On a terminal a progress bar follows the folder's count of waiting photos;\n"
    "with --force it runs out early: the count holds only the photos that were\n"
    "waiting before.  The library's own lines are never shown (they hold names\n"
    "as they are, line ends and all); instead each photo the pass built gets a\n"
    "line of its own, \"built NAME\", in name order, then a line sums up, and\n"
    "after it each photo that failed gets \"failed NAME: REASON\": it was left\n"
    "with placeholder pictures (a broken file, say) or without thumbnails.\n"
    "In names a backslash is written \\\\, a newline \\n, a tab \\t, a\n"
    "carriage return \\r, other control bytes and bytes outside well-formed\n"
    "UTF-8 \\xNN.  The summary:\n"
    "  photos           the files the pass visits: regular files of FOLDER whose\n"
    "                   names do not begin with '.' and end in .jpg, .gif or\n"
    "                   .bmp, in any case\n"
    "  built            the photos the pass built, as the library counts them\n"
    "  already current  photos with neither a \"built\" nor a \"failed\" line: their\n"
    "                   thumbnails were up to date\n"
    "  failed           the \"failed\" lines\n"
    "A photo with failed thumbnails does not make the exit status 1.\n"
    "Hidden folders (the last part of the path begins with '.') are refused:\n"
    "the library makes no thumbnails in them.  When the folder's thumbnail\n"
    "store or the temp area cannot be made, nothing is built and the exit\n"
    "status is 1.\n";

constexpr auto kPollInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

// ---- the terminal -------------------------------------------------------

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

// ---- the subcommand -----------------------------------------------------

// The count set up, then the pass, with everything the library and its
// tools print kept off this program's streams: their lines carry names as
// they are, and a name may hold a line end.
int quiet_pass(const std::string &folder, int force, int jobs) {
    auto page = std::make_unique<ImR_Page_Content>();  // zeroed: no page, only the folder
    set_field(page->path, folder, "FOLDER");
    volatile int stop = 0;
    Muted out(1), err(2);
    int waiting = ImR_Scan_New_Photo(folder.c_str());
    std::optional<ProgressBar> bar;
    if (isatty(out.real())) bar.emplace(out.real(), folder, waiting);
    return ImR_Generate_Thumb_Jobs(page.get(), &stop, force, jobs, IMR_PASS_FOLDER);
}

// Why a photo of the pass has no real thumbnails, as far as they tell.
const char *failure_reason(const PassPhotos::Built &photo) {
    return photo.written ? "its thumbnails are placeholder pictures: it could not be read as an image"
                         : "no thumbnails could be put in place";
}

int run(const Args &args) {
    const std::string folder = args.operands()[0];
    const int force = args.has("force") ? 1 : 0;
    const int jobs = args.integer("jobs", cores_online(), 1, INT_MAX);
    check_fits(folder, sizeof(ImR_Page_Content::path), "FOLDER");  // before any work
    if (ImR_Is_Hidden_Folder(folder.c_str()))
        throw Failure(escape(folder, Escape::line) + " is a hidden folder: no thumbnails are made in it");
    require_folder(folder);

    auto start = std::chrono::steady_clock::now();
    PassPhotos photos(folder);
    int built = quiet_pass(folder, force, jobs);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (built < 0)
        throw Failure("no thumbnails were made in " + escape(folder, Escape::line) +
                      ": its thumbnail store (.@__thumb) or the temp area could not be made");

    const std::vector<PassPhotos::Built> changed = photos.built();
    int failed = 0;
    for (const PassPhotos::Built &photo : changed) {
        if (!photo.failed && !args.has("quiet")) std::printf("built %s\n", escape(photo.name, Escape::line).c_str());
        failed += photo.failed;
    }
    int total = static_cast<int>(photos.size());
    std::printf("photos: %d, built: %d, already current: %d, failed: %d, time: %.1f s\n", total, built,
                total - static_cast<int>(changed.size()), failed, took.count());
    if (!args.has("quiet"))
        for (const PassPhotos::Built &photo : changed)
            if (photo.failed)
                std::printf("failed %s: %s\n", escape(photo.name, Escape::line).c_str(), failure_reason(photo));
    return 0;
}

}  // namespace

const Command kGenerate = {"generate", "build the thumbnails of a folder",
                           kHelp,      {{"force", false}, {"jobs", true}, {"quiet", false, 'q'}},
                           1,          1,
                           "FOLDER",   run};

}  // namespace imr
