// imrd: the image-resize daemon.  It takes thumbnail requests off the
// message queue (a folder and a page number) and builds the page's photos,
// then the rest of the folder, with several builders at once.  The pass
// runs in a thread of the daemon's own process, so that the web side's
// ImR_Is_The_Same_Job recognises the job, while the main thread goes on
// taking requests: a new request stops the pass after the photos in
// progress, has its page built, and the rest follows (schedule.h).
//
// SIGUSR1 (the init script's "notify") wakes it; a user who may not
// signal it leaves the request on the queue, where the daemon finds it
// within 200 ms.  SIGTERM or SIGINT ends it after the photos in progress.
// It holds /var/run/ImRd.pid locked for its life (pid_file.h): a second
// daemon refuses to start.
//
// The queue is open to every local user, so whatever is on it is taken off
// and only requests are acted on.  Its standard error is the log: it holds
// the daemon's own lines alone, names escaped (shared.h), since the
// library and its tools print names as they are, and a name may hold a
// line end; their output goes to /dev/null.
//
//   imrd [--poll SECONDS] [--jobs N] [--verbose]
#include <signal.h>
#include <sys/msg.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string>

#include "ImR.h"
#include "log.h"
#include "pass.h"
#include "pid_file.h"
#include "schedule.h"
#include "shared.h"

namespace {

using imrd::Job;
using imrd::Log;
using imrd::Schedule;

constexpr auto kStep = std::chrono::milliseconds(200);

volatile sig_atomic_t g_quit = 0;  // SIGTERM or SIGINT
volatile sig_atomic_t g_wake = 0;  // SIGUSR1
volatile int g_pass_stop = 0;      // the running pass's stop flag: a request or g_quit sets it

void on_quit(int) {
    g_quit = 1;
    g_pass_stop = 1;
}
void on_wake(int) { g_wake = 1; }

// SA_RESTART: the builders' waits and locks go on when a signal lands on
// their thread; the main thread sleeps in short steps and sees the flags.
void handle(int sig, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

// A clear stop flag for the next pass, unless the daemon is ending.
void arm_stop() {
    g_pass_stop = 0;
    if (g_quit) g_pass_stop = 1;
}

struct Options {
    int poll_seconds = 30;
    int builders = imr::cores_online();
    bool verbose = false;  // the library's own lines in the log too
};

std::string shown(const std::string &name) { return imr::printable(name); }

// The number that text writes in decimal digits alone, when it is 1 to
// INT_MAX; else 0.
int whole_positive(const std::string &text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return 0;
    errno = 0;
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    return errno == 0 && value >= 1 && value <= INT_MAX ? static_cast<int>(value) : 0;
}

std::shared_ptr<ImR_Page_Content> new_page() {
    try {
        return std::make_shared<ImR_Page_Content>();  // zeroed
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

bool messages_waiting(int qid) {
    struct msqid_ds ds;
    return msgctl(qid, IPC_STAT, &ds) == 0 && ds.msg_qnum > 0;
}

void pause_step() {
    struct timespec step = {0, std::chrono::nanoseconds(kStep).count()};
    nanosleep(&step, nullptr);
}

class Daemon {
  public:
    Daemon(const Log &log, int qid, const Options &options) : log_(log), qid_(qid), options_(options) {}
    // Until SIGTERM or SIGINT; the pass running then is let finish the
    // photos in progress.
    void run();

  private:
    bool take_message();
    void take_request(const ImR_MsgQueue_Record &msg, size_t size);
    void queue_page(const std::string &folder, int page_num);
    void start_next();
    void end_pass();
    void report_photos();
    void wait_for_work();

    const Log &log_;
    const int qid_;
    const Options options_;
    Schedule schedule_;
    imrd::Pass pass_;
    Job current_;                            // the job of the pass
    std::optional<imr::PassPhotos> photos_;  // its folder's thumbnails before it
};

void Daemon::run() {
    while (!g_quit) {
        while (!g_quit && take_message()) {
        }
        if (pass_.busy() && pass_.wait(std::chrono::milliseconds(0))) end_pass();
        if (!pass_.busy()) start_next();
        wait_for_work();
    }
    if (pass_.busy()) end_pass();
}

// One message off the queue, whatever its type: a request is queued, any
// other message dropped, so that messages left unread never fill the
// queue.  Returns false when the queue is empty or cannot be read.
bool Daemon::take_message() {
    ImR_MsgQueue_Record msg;
    int length = 0;
    int r = ImR_Take_MsgQueue_Message(qid_, &msg, &length);
    if (r == 1) return false;
    if (r < 0) {
        log_.say("cannot read the message queue: %s", std::strerror(errno));
        return false;
    }
    if (r == 0) {
        take_request(msg, static_cast<size_t>(length));
    } else if (static_cast<size_t>(length) > sizeof msg.mtext) {
        log_.say("dropped a message of type %ld, over %zu bytes: too long for a request", msg.mtype,
                 sizeof msg.mtext);
    } else {
        log_.say("dropped a message of type %ld, %d bytes: not a request", msg.mtype, length);
    }
    return true;
}

// A request's text: the folder, a NUL, the page number in decimal, a NUL.
// Anyone may write to the queue, so either NUL may be missing and the page
// may be anything; such a page goes to page 1, which the log tells.
void Daemon::take_request(const ImR_MsgQueue_Record &msg, size_t size) {
    size_t folder_length = strnlen(msg.mtext, size);
    std::string folder(msg.mtext, folder_length);
    std::string page_text;
    if (folder_length < size) {
        const char *page = msg.mtext + folder_length + 1;
        page_text.assign(page, strnlen(page, size - folder_length - 1));
    }
    int page_num = whole_positive(page_text);
    if (page_num == 0) {
        log_.say("request for %s: page \"%s\" is not a whole positive number; page 1 instead",
                 shown(folder).c_str(), shown(page_text).c_str());
        page_num = 1;
    }
    queue_page(folder, page_num);
}

// The count set up and the page listed as the request comes in; the job
// list decides when it is built.
void Daemon::queue_page(const std::string &folder, int page_num) {
    // the queue is open to every user, so a message may name anything
    if (const char *refusal = imr::request_refusal(folder)) {
        log_.say("skipped %s: %s", shown(folder).c_str(), refusal);
        return;
    }
    std::shared_ptr<ImR_Page_Content> page = new_page();
    if (!page) {
        log_.say("skipped %s: out of memory", shown(folder).c_str());
        return;
    }
    ImR_Scan_New_Photo(folder.c_str());
    if (ImR_Get_Page_Content(folder.c_str(), page_num, 0, "admin", page.get()) != 0) {
        log_.say("skipped %s: the folder cannot be listed", shown(folder).c_str());
        return;
    }
    const Job *running = schedule_.running();
    const std::string running_folder = running ? running->folder : "";
    switch (schedule_.add({folder, page, IMR_PASS_PAGE | IMR_PASS_FOLDER})) {
    case Schedule::Added::kStops:
        g_pass_stop = 1;
        log_.say("interrupted %s for %s, page %d", shown(running_folder).c_str(), shown(folder).c_str(), page_num);
        break;
    case Schedule::Added::kRunning:
        log_.say("request for %s, page %d: already being built", shown(folder).c_str(), page_num);
        break;
    case Schedule::Added::kQueued:
        break;
    }
}

void Daemon::start_next() {
    if (g_quit || !schedule_.next(&current_)) return;
    const std::string folder = shown(current_.folder);
    if (current_.parts & IMR_PASS_PAGE)
        log_.say("building %s, page %d", folder.c_str(), current_.page->page_num);
    else
        log_.say("building the rest of %s, page %d", folder.c_str(), current_.page->page_num);
    photos_.emplace(current_.folder);
    arm_stop();
    pass_.start(current_, options_.builders, &g_pass_stop);
}

// The photos built, then, when the folder's walk has ended (or the daemon
// is ending), the sum over every pass of the folder since it was asked for.
void Daemon::end_pass() {
    int built = pass_.collect();
    bool ran = schedule_.end_running();  // false: a request stopped it
    const std::string folder = shown(current_.folder);
    if (built < 0) {
        log_.say("cannot build %s: its thumbnail store or the temp area cannot be made", folder.c_str());
        schedule_.drop(current_.folder);
        return;
    }
    report_photos();
    bool walked = ran && !g_quit && (current_.parts & IMR_PASS_FOLDER);
    bool settled = walked || g_quit;
    int sum = schedule_.count(current_.folder, built, settled);
    if (settled) log_.say("built %d photo(s) of %s%s", sum, folder.c_str(), g_quit ? " (stopped)" : "");
}

// Each photo whose thumbnails the pass wrote.
void Daemon::report_photos() {
    for (const imr::PassPhotos::Built &photo : photos_->built()) {
        if (!photo.written) continue;
        std::string path = shown(current_.folder + "/" + photo.name);
        if (photo.failed)
            log_.say("placeholder for %s: no thumbnail could be made", path.c_str());
        else
            log_.say("built %s", path.c_str());
    }
}

// Sleeps until a signal wakes it, a message waits on the queue, the pass
// ends or the poll interval is over, looking every 200 ms.
void Daemon::wait_for_work() {
    const auto poll = std::chrono::seconds(options_.poll_seconds);
    for (auto slept = std::chrono::milliseconds(0); slept < poll; slept += kStep) {
        if (g_wake || g_quit || messages_waiting(qid_)) break;
        if (pass_.busy()) {
            if (pass_.wait(kStep)) break;
        } else {
            pause_step();
        }
    }
    g_wake = 0;
}

[[noreturn]] void usage() {
    std::fprintf(stderr, "usage: imrd [--poll SECONDS] [--jobs N] [--verbose] | --version\n");
    std::exit(2);
}

Options parse_options(int argc, char **argv) {
    Options options;
    std::set<std::string> seen;
    for (int i = 1; i < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--version" && argc == 2) {
            std::printf("imrd %s\n", IMR_VERSION);
            std::exit(0);
        }
        if (name == "--verbose" && seen.insert(name).second) {
            options.verbose = true;
            --i;  // takes no value
            continue;
        }
        int value = i + 1 < argc ? whole_positive(argv[i + 1]) : 0;
        if (value == 0 || !seen.insert(name).second) usage();
        if (name == "--poll")
            options.poll_seconds = value;
        else if (name == "--jobs")
            options.builders = value;
        else
            usage();
    }
    return options;
}

// With the pid file locked: the queue, the pid, then the requests until
// the end.
int serve(const Log &log, const Options &options) {
    imrd::PidFile pid_file;
    if (!pid_file.lock(log)) return 1;
    int qid = -1;
    if (ImR_Init_MsgQueue(&qid) != 0) {
        log.say("cannot create the message queue");
        return 1;
    }
    if (!pid_file.write_pid(log)) return 1;  // the queue is there once the pid is
    log.say("started, polling every %d s, %d builder(s)", options.poll_seconds, options.builders);
    Daemon(log, qid, options).run();
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    const Options options = parse_options(argc, argv);
    handle(SIGTERM, on_quit);
    handle(SIGINT, on_quit);
    handle(SIGUSR1, on_wake);
    imr::Muted out(1), err(2);  // for the daemon's life; the log is the real stderr
    const Log log(err.real());
    // with --verbose the library's and the tools' own lines go to the log
    // too, as they come: names in them are not escaped
    if (options.verbose) {
        dup2(err.real(), 1);
        dup2(err.real(), 2);
    }
    int status = serve(log, options);
    if (status == 0) log.say("stopped");
    return status;
}
