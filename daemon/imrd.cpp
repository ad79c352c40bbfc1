// imrd: the image-resize daemon.  It takes thumbnail requests off the
// message queue (a folder and a page number) and builds the page's photos,
// then the rest of the folder, in its own process, so that the web side's
// ImR_Is_The_Same_Job recognises the job.  SIGUSR1 (the init script's
// "notify") wakes it; SIGTERM or SIGINT ends it after the photo in progress.
//
// The queue is open to every local user, so whatever is on it is taken off
// and only requests are acted on.  Its standard error is the log: it holds
// the daemon's own lines alone, names escaped (shared.h), since the
// library and its tools print names as they are, and a name may hold a
// line end; their output is kept off the log.
//
//   imrd [--poll SECONDS]
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ImR.h"
#include "shared.h"

namespace {

constexpr const char *kPidFile = "/var/run/ImRd.pid";

volatile int g_stop = 0;             // read by the page pass before each entry
volatile sig_atomic_t g_wake = 0;

void on_stop(int) { g_stop = 1; }
void on_wake(int) { g_wake = 1; }

void say(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char *fmt, ...) {
    char stamp[32];
    time_t now = time(nullptr);
    struct tm tm;
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", gmtime_r(&now, &tm));
    std::fprintf(stderr, "%s imrd[%ld]: ", stamp, static_cast<long>(getpid()));
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
    std::fputc('\n', stderr);
}

void handle(int sig, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);  // no SA_RESTART: a wake ends the sleep
}

bool write_pid_file() {
    FILE *f = std::fopen(kPidFile, "we");
    if (!f) return false;
    std::fprintf(f, "%ld\n", static_cast<long>(getpid()));
    return std::fclose(f) == 0;
}

void remove_pid_file() {
    FILE *f = std::fopen(kPidFile, "re");
    long pid = 0;
    if (f && std::fscanf(f, "%ld", &pid) == 1 && pid == getpid()) unlink(kPidFile);
    if (f) std::fclose(f);
}

// Photo folders lie below /share; the queue is open to every user, so a
// message may name anything.
bool photo_folder_path(const std::string &folder) {
    if (folder.compare(0, 7, "/share/") != 0) return false;
    for (size_t at = 0; at != std::string::npos; at = folder.find('/', at + 1)) {
        size_t end = folder.find('/', at + 1);
        std::string part = folder.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        if (part == "." || part == "..") return false;
    }
    return true;
}

// A request for anything but a photo folder below /share is turned away
// here, with the reason.  What the library then cannot work in (a folder
// swapped for a file meanwhile, a thumbnail store that is no directory) it
// reports as a failed pass.
bool usable_folder(const std::string &folder) {
    struct stat st;
    errno = EINVAL;
    if (!photo_folder_path(folder)) return false;
    if (stat(folder.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

std::string shown(const std::string &name) { return imr::printable(name); }

// Each photo whose thumbnails the pass wrote, then the sum.
void report_pass(const std::string &folder, const imr::PassPhotos &photos, int built) {
    for (const imr::PassPhotos::Built &photo : photos.built()) {
        if (!photo.written) continue;
        std::string path = shown(folder + "/" + photo.name);
        if (photo.failed)
            say("placeholder for %s: no thumbnail could be made", path.c_str());
        else
            say("built %s", path.c_str());
    }
    say("built %d photo(s) of %s%s", built, shown(folder).c_str(), g_stop ? " (stopped)" : "");
}

void build_page(const std::string &folder, int page_num) {
    if (!usable_folder(folder)) {
        say("skipped %s: %s", shown(folder).c_str(), std::strerror(errno));
        return;
    }
    std::unique_ptr<ImR_Page_Content, void (*)(void *)> page(
        static_cast<ImR_Page_Content *>(std::calloc(1, sizeof(ImR_Page_Content))), std::free);
    if (!page) {
        say("skipped %s: out of memory", shown(folder).c_str());
        return;
    }
    int listed;
    {
        imr::Muted out(1), err(2);
        ImR_Scan_New_Photo(folder.c_str());
        listed = ImR_Get_Page_Content(folder.c_str(), page_num, 0, "admin", page.get());
    }
    if (listed != 0) {
        say("skipped %s: the folder cannot be listed", shown(folder).c_str());
        return;
    }
    say("building %s, page %d", shown(folder).c_str(), page_num);
    imr::PassPhotos photos(folder);
    int built;
    {
        imr::Muted out(1), err(2);
        built = ImR_Generate_Thumb_Page(page.get(), &g_stop, 0);
    }
    if (built < 0)
        say("cannot build %s: its thumbnail store or the temp area cannot be made", shown(folder).c_str());
    else
        report_pass(folder, photos, built);
}

// The number that text writes in decimal digits alone, when it is 1 to
// INT_MAX; else 0.
int whole_positive(const std::string &text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return 0;
    errno = 0;
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    return errno == 0 && value >= 1 && value <= INT_MAX ? static_cast<int>(value) : 0;
}

// A request's text: the folder, a NUL, the page number in decimal, a NUL.
// Anyone may write to the queue, so either NUL may be missing and the page
// may be anything; such a page goes to page 1, which the log tells.
void build_request(const ImR_MsgQueue_Record &msg, size_t size) {
    size_t folder_length = strnlen(msg.mtext, size);
    std::string folder(msg.mtext, folder_length);
    std::string page_text;
    if (folder_length < size) {
        const char *page = msg.mtext + folder_length + 1;
        page_text.assign(page, strnlen(page, size - folder_length - 1));
    }
    int page_num = whole_positive(page_text);
    if (page_num == 0) {
        say("request for %s: page \"%s\" is not a whole positive number; page 1 instead", shown(folder).c_str(),
            shown(page_text).c_str());
        page_num = 1;
    }
    build_page(folder, page_num);
}

// One message off the queue, whatever its type: a request is built, any
// other message dropped, so that messages left unread never fill the
// queue.  Returns false when the queue is empty or cannot be read.
bool take_message(int qid) {
    ImR_MsgQueue_Record msg;
    int length = 0;
    int r = ImR_Take_MsgQueue_Message(qid, &msg, &length);
    if (r == 1) return false;
    if (r < 0) {
        say("cannot read the message queue: %s", std::strerror(errno));
        return false;
    }
    if (r == 0) {
        build_request(msg, static_cast<size_t>(length));
    } else if (static_cast<size_t>(length) > sizeof msg.mtext) {
        say("dropped a message of type %ld, over %zu bytes: too long for a request", msg.mtype, sizeof msg.mtext);
    } else {
        say("dropped a message of type %ld, %d bytes: not a request", msg.mtype, length);
    }
    return true;
}

// Sleeps until woken, stopped or the poll interval has passed.
void wait_for_work(int poll_seconds) {
    for (long long slept_ms = 0; !g_wake && !g_stop && slept_ms < 1000LL * poll_seconds; slept_ms += 200) {
        struct timespec step = {0, 200 * 1000 * 1000};
        nanosleep(&step, nullptr);
    }
    g_wake = 0;
}

int poll_interval(int argc, char **argv) {
    if (argc == 1) return 30;
    int seconds = argc == 3 && std::strcmp(argv[1], "--poll") == 0 ? whole_positive(argv[2]) : 0;
    if (seconds > 0) return seconds;
    std::fprintf(stderr, "usage: imrd [--poll SECONDS]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char **argv) {
    int poll_seconds = poll_interval(argc, argv);
    handle(SIGTERM, on_stop);
    handle(SIGINT, on_stop);
    handle(SIGUSR1, on_wake);
    int qid = -1;
    int made;
    {
        imr::Muted err(2);  // the library's line of the call
        made = ImR_Init_MsgQueue(&qid);
    }
    if (made != 0) {
        say("cannot create the message queue");
        return 1;
    }
    if (!write_pid_file()) {
        say("cannot write %s: %s", kPidFile, std::strerror(errno));
        return 1;
    }
    say("started, polling every %d s", poll_seconds);
    while (!g_stop) {
        while (!g_stop && take_message(qid)) {
        }
        wait_for_work(poll_seconds);
    }
    remove_pid_file();
    say("stopped");
    return 0;
}
