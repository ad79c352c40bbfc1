// imrd: the image-resize daemon.  It takes thumbnail requests off the
// message queue (a folder and a page number) and builds the page's photos,
// then the rest of the folder, with several builders at once.  The pass
// runs in a thread of the daemon's own process, so that the web side's
// ImR_Is_The_Same_Job recognises the job, while a receiving thread empties
// the queue as messages come (inbox.h) and the main thread takes the
// requests up and decides what runs (schedule.h): pages first, walks in
// turns, nothing stopped before it has made progress.
//
// SIGTERM or SIGINT ends it after the photos in progress; SIGUSR1 (the
// init script's "notify") is taken and changes nothing, since requests are
// seen as they come.  It holds /var/run/ImRd.pid locked for its life
// (pid_file.h): a second daemon refuses to start.
//
// The queue is open to every local user, so whatever is on it is taken off
// and only requests are acted on, and the lines they can cause at will are
// bounded (Tally).  Its standard error is the log: it holds the daemon's
// own lines alone, names escaped (common/escape.h), since the library and
// its tools print names as they are, and a name may hold a line end; their
// output goes to /dev/null.
//
//   imrd [--poll SECONDS] [--jobs N] [--verbose]
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdarg>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "ImR.h"
#include "inbox.h"
#include "log.h"
#include "pass.h"
#include "pid_file.h"
#include "priority.h"
#include "options.h"
#include "schedule.h"
#include "common/escape.h"
#include "common/output.h"
#include "common/pass_photos.h"

namespace {

using imrd::Clock;
using imrd::Job;
using imrd::Log;
using imrd::Schedule;
using imrd::Tally;

// How often the main thread looks whether the running walk is to stop.
constexpr auto kStep = std::chrono::milliseconds(20);

// The priorities of the passes (nice values, which their builders and
// tools inherit).  Someone waits for a page; nobody for the rest of a
// folder, which takes the CPU only when pages leave it free, nor for what
// a stopped pass still finishes (imrd::kBackgroundNice, in the idle
// scheduling class: imrd::lower).  Nothing of it
// runs as high as the appliance's other programs (nice 0).
constexpr int kPageNice = 10;
constexpr int kWalkNice = imrd::kBackgroundNice;

// Stopped passes that may finish their photos beside the running one: each
// was stopped after kMinRun at least, and each holds up to a builder a
// core, so the CPU is shared among at most that many passes' photos.
constexpr size_t kMostDraining = 2;

// How long a folder whose last pass built nothing keeps its pass lines
// bounded: a user can have such passes at will (a count file she writes
// herself in her folder), so their lines go through the Tally.
constexpr auto kFruitless = std::chrono::minutes(1);

// SIGTERM or SIGINT.  The signal may land on any thread (a builder's, the
// receiver's), so the flag is atomic; lock-free, it is safe in a handler.
std::atomic<bool> g_quit{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void on_quit(int) { g_quit.store(true); }

// SIGHUP: the log is to be reopened (it was rotated).
std::atomic<bool> g_hangup{false};
void on_hangup(int) { g_hangup.store(true); }
void on_wake(int) {}

// SA_RESTART: the builders' waits and locks go on when a signal lands on
// their thread; the receiver's wait on the queue is never restarted, which
// is how it is told to end.
void handle(int sig, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

using imrd::Options;

std::string shown(const std::string &name) { return imr::escape(name, imr::Escape::line); }

std::shared_ptr<ImR_Page_Content> new_page() {
    try {
        return std::make_shared<ImR_Page_Content>();  // zeroed
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// A pass and what the daemon keeps of it: its job, its folder's
// thumbnails before it, and its stop flag, which the builders read while
// the main thread may set it.
struct Running {
    Running(const Job &j, bool q) : job(j), photos(j.folder), quiet(q) {}
    void stop() { __atomic_store_n(&stop_flag, 1, __ATOMIC_SEQ_CST); }
    bool stopped() const { return __atomic_load_n(&stop_flag, __ATOMIC_SEQ_CST) != 0; }

    Job job;
    imr::PassPhotos photos;
    const bool quiet;  // its lines through the Tally
    imrd::Pass pass;
    volatile int stop_flag = 0;
};

class Daemon {
  public:
    Daemon(const Log &log, Tally &tally, imrd::Inbox &inbox, const Options &options)
        : log_(log), tally_(tally), inbox_(inbox), options_(options) {}
    // Until SIGTERM or SIGINT; the passes running then are let finish the
    // photos in progress.
    void run();

  private:
    void queue_page(const imrd::Request &request);
    void collect_ended();
    void stop_if_due();
    void reopen_log();
    void ask_again(const imrd::FolderId &id);
    void start_next();
    void finish(std::unique_ptr<Running> running, bool scheduled);
    void report_photos(const Running &running);
    bool fruitless(const imrd::FolderId &id);
    void job_line(bool quiet, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

    const Log &log_;
    Tally &tally_;
    imrd::Inbox &inbox_;
    const Options options_;
    Schedule schedule_;
    // The pass of the schedule's running job, and those that were stopped
    // and finish their photos in progress meanwhile (kMostDraining at
    // most): the next job need not wait for the slowest of them, unless it
    // is of the same folder.
    std::unique_ptr<Running> current_;
    std::vector<std::unique_ptr<Running>> draining_;
    // Folders whose last pass built nothing, and when it ended.
    std::map<imrd::FolderId, Clock::time_point> fruitless_;
    // The last request for a folder that came while its walk ran, to be
    // looked at again (one a folder) when that walk is over.
    std::map<imrd::FolderId, imrd::Request> asked_again_;
};

void Daemon::run() {
    while (!g_quit) {
        if (g_hangup.exchange(false)) reopen_log();
        for (const imrd::Request &request : inbox_.take(kStep)) queue_page(request);
        collect_ended();
        if (current_) stop_if_due();
        if (!current_) start_next();
        tally_.flush();
    }
    if (current_) current_->stop();
    for (std::unique_ptr<Running> &running : draining_) finish(std::move(running), false);
    draining_.clear();
    if (current_) finish(std::move(current_), true);
}

void Daemon::collect_ended() {
    for (auto it = draining_.begin(); it != draining_.end();) {
        if (!(*it)->pass.wait(std::chrono::milliseconds(0))) {
            ++it;
            continue;
        }
        std::unique_ptr<Running> ended = std::move(*it);
        it = draining_.erase(it);
        finish(std::move(ended), false);
    }
    if (current_ && current_->pass.wait(std::chrono::milliseconds(0))) finish(std::move(current_), true);
}

// The count set up and the page listed as the request comes in; the
// schedule decides when it is built.  A request that adds nothing costs
// no listing.
void Daemon::queue_page(const imrd::Request &request) {
    const std::string &folder = request.folder;
    const long bytes = static_cast<long>(folder.size());
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        tally_.say(Tally::kRefused, bytes, "skipped %s: there is no such folder", shown(folder).c_str());
        return;
    }
    const imrd::FolderId id{st.st_dev, st.st_ino};
    if (schedule_.covers(id, request.page_num)) {
        tally_.say(Tally::kMerged, bytes, "request for %s, page %d: already being built", shown(folder).c_str(),
                   request.page_num);
        // the running walk may be past what the request is for (a photo
        // added behind it): it is looked at again once the walk ends
        asked_again_[id] = request;
        return;
    }
    int waiting = ImR_Scan_New_Photo(folder.c_str());
    if (waiting == 0 && schedule_.idle(id)) {
        tally_.say(Tally::kIdle, bytes, "request for %s, page %d: nothing to build", shown(folder).c_str(),
                   request.page_num);
        return;
    }
    std::shared_ptr<ImR_Page_Content> page = new_page();
    if (!page || ImR_Get_Page_Content(folder.c_str(), request.page_num, IMR_SORT_NAME, "admin", page.get()) != 0) {
        tally_.say(Tally::kRefused, bytes, "skipped %s: the folder cannot be listed", shown(folder).c_str());
        return;
    }
    // a page whose photos all have their small thumbnails needs no pass
    // of its own: the walk makes what else is missing
    schedule_.add({id, folder, page, 0}, ImR_Check_Page_Thumb(page.get()) > 0);
}

// Stops the running job once the schedule says so (one at a time): it
// goes back in its line and finishes the photos in progress while the
// next job starts.
// After a rotation the log's file is made anew, if the daemon has one.
void Daemon::reopen_log() {
    if (options_.log_path.empty())
        log_.say("SIGHUP: the log is standard error, there is no file to reopen");
    else if (log_.reopen(options_.log_path, options_.verbose))
        log_.say("reopened the log");
    else
        log_.say("cannot reopen the log %s: %s; it goes on here", shown(options_.log_path).c_str(),
                 std::strerror(errno));
}

void Daemon::stop_if_due() {
    if (draining_.size() >= kMostDraining) return;
    const Job *next = schedule_.preempting(Clock::now());
    if (!next) return;
    current_->stop();
    // a user can have her passes stop each other at will: bounded lines
    const std::string folder = shown(current_->job.folder), other = shown(next->folder);
    if (next->parts == IMR_PASS_PAGE)
        tally_.say(Tally::kStopped, 0, "interrupted %s for %s, page %d", folder.c_str(), other.c_str(),
                   next->page->page_num);
    else
        tally_.say(Tally::kStopped, 0, "interrupted %s for the rest of %s, in turn", folder.c_str(), other.c_str());
    schedule_.stop_running_for(next, Clock::now());
    draining_.push_back(std::move(current_));
    // every thread and tool but the main thread and the receiver is now
    // the stopped passes' work
    imrd::lower_stopped_work({getpid(), inbox_.receiver()});
}

// The schedule never hands out a job of a folder whose stopped pass still
// finishes: two passes never build one folder at once.
void Daemon::start_next() {
    Job job;
    if (g_quit || !schedule_.next(&job, Clock::now())) return;
    const bool quiet = fruitless(job.id);
    const std::string folder = shown(job.folder);
    if (job.parts == IMR_PASS_PAGE)
        job_line(quiet, "building %s, page %d", folder.c_str(), job.page->page_num);
    else
        job_line(quiet, "building the rest of %s, page %d", folder.c_str(), job.page->page_num);
    const int nice = job.parts == IMR_PASS_FOLDER ? kWalkNice : kPageNice;
    current_ = std::make_unique<Running>(job, quiet);
    current_->pass.start(job, options_.builders, nice, &current_->stop_flag, [this] { inbox_.wake(); });
}

// The photos built, then, when the folder's work has ended (or the daemon
// is ending), the sum over every pass of the folder since it was asked
// for.  scheduled: the pass is the schedule's running job.
void Daemon::finish(std::unique_ptr<Running> running, bool scheduled) {
    int built = running->pass.collect();
    const imrd::FolderId &id = running->job.id;
    const std::string folder = shown(running->job.folder);
    if (scheduled)
        schedule_.end_running(Clock::now());
    else
        schedule_.drained(id);
    if (built < 0) {
        job_line(running->quiet, "cannot build %s: its thumbnail store or the temp area cannot be made",
                 folder.c_str());
        schedule_.drop(id);
        asked_again_.erase(id);
        return;
    }
    if (built > 0)
        fruitless_.erase(id);
    else if (!running->stopped())
        fruitless_[id] = Clock::now();
    report_photos(*running);
    bool settled = g_quit || schedule_.idle(id);
    int sum = schedule_.count(id, built, settled);
    if (settled)
        job_line(running->quiet && sum == 0, "built %d photo(s) of %s%s", sum, folder.c_str(),
                 g_quit ? " (stopped)" : "");
    ask_again(id);
}

// A request that came while the folder's walk ran is taken up now that the
// folder has no job: it starts a pass when there is still work.
void Daemon::ask_again(const imrd::FolderId &id) {
    auto it = asked_again_.find(id);
    if (it == asked_again_.end() || g_quit || !schedule_.idle(id)) return;
    imrd::Request request = std::move(it->second);
    asked_again_.erase(it);
    queue_page(request);
}

// Whether the folder's last pass, less than kFruitless ago, built
// nothing; older entries are forgotten.
bool Daemon::fruitless(const imrd::FolderId &id) {
    const Clock::time_point now = Clock::now();
    for (auto it = fruitless_.begin(); it != fruitless_.end();)
        it = now - it->second >= kFruitless ? fruitless_.erase(it) : std::next(it);
    return fruitless_.count(id) != 0;
}

void Daemon::job_line(bool quiet, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    if (quiet)
        tally_.vsay(Tally::kQuiet, 0, fmt, args);
    else
        log_.vsay(fmt, args);
    va_end(args);
}

// Each photo whose thumbnails the pass wrote.
void Daemon::report_photos(const Running &running) {
    for (const imr::PassPhotos::Built &photo : running.photos.built()) {
        if (!photo.written) continue;
        std::string path = shown(running.job.folder + "/" + photo.name);
        if (photo.failed)
            log_.say("placeholder for %s: no thumbnail could be made", path.c_str());
        else
            log_.say("built %s", path.c_str());
    }
}

// With the pid file locked: the queue, the pid, then the requests until
// the end.
int serve(const Log &log, const Options &options) {
    imrd::PidFile pid_file;
    if (!pid_file.lock(log)) return 1;
    // without a queue (others keep making one under the key) the receiver
    // tries again every poll interval
    int qid = -1;
    imrd::claim_queue(log, &qid);
    if (!pid_file.write_pid(log)) return 1;
    log.say("started, polling every %d s, %d builder(s)", options.poll_seconds, options.builders);
    Tally tally(log);
    imrd::Inbox inbox(log, tally, qid, options.poll_seconds);
    if (!inbox.start()) {
        log.say("cannot start the thread that takes messages off the queue");
        return 1;
    }
    Daemon(log, tally, inbox, options).run();
    return 0;
}

// Points standard output and standard error at /dev/null.
void drop_standard_outputs() {
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    dup2(null, 1);
    dup2(null, 2);
    close(null);
}

// The log: standard error as it was when the daemon started, or the file
// of --log; -1 (after a line on standard error) when that cannot be opened.
int log_fd(const Options &options, int err) {
    if (options.log_path.empty()) return err;
    int fd = imrd::open_log(options.log_path);
    if (fd < 0)
        std::fprintf(stderr, "imrd: cannot open the log %s: %s\n", shown(options.log_path).c_str(),
                     std::strerror(errno));
    return fd;
}

}  // namespace

int main(int argc, char **argv) {
    const Options options = imrd::parse_options(argc, argv, imr::cores_online());
    if (geteuid() != 0) {
        std::fprintf(stderr,
                     "imrd: must run as root: it serves root's message queue and builds every user's folders\n");
        return 1;
    }
    int fd = log_fd(options, 2);
    if (fd < 0) return 1;
    handle(SIGTERM, on_quit);
    handle(SIGINT, on_quit);
    handle(SIGUSR1, on_wake);
    handle(SIGHUP, on_hangup);
    // with a log of its own it keeps nothing open of where it was started
    // (the file it was started into is rotated away as the log is)
    if (fd != 2) drop_standard_outputs();
    imr::Muted out(1), err(2);  // for the daemon's life; without a log of its own the log is the real stderr
    const Log log(fd == 2 ? err.real() : fd);
    // with --verbose the library's and the tools' own lines go to the log
    // too, as they come: names in them are not escaped
    if (options.verbose) {
        dup2(log.fd(), 1);
        dup2(log.fd(), 2);
    }
    int status = serve(log, options);
    if (status == 0) log.say("stopped");
    return status;
}
