// imrd: the image-resize daemon.  It takes thumbnail requests off the
// message queue (a folder and a page number) and builds the page's photos,
// then the rest of the folder, in its own process, so that the web side's
// ImR_Is_The_Same_Job recognises the job.  SIGUSR1 (the init script's
// "notify") wakes it; SIGTERM or SIGINT ends it after the photo in progress.
//
//   imrd [--poll SECONDS]
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ImR.h"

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

// The library ends the process for a folder it cannot open or whose
// thumbnail directory it cannot make, so such a folder is turned away here.
bool usable_folder(const char *folder) {
    struct stat st;
    errno = EINVAL;
    if (!photo_folder_path(folder)) return false;
    if (stat(folder, &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    if (access(folder, R_OK | W_OK | X_OK) != 0) return false;
    std::string thumbs = std::string(folder) + "/.@__thumb";
    if (stat(thumbs.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    DIR *dir = opendir(folder);
    if (!dir) return false;
    closedir(dir);
    return true;
}

void build_page(const char *folder, int page_num) {
    if (!usable_folder(folder)) {
        say("skipped %s: %s", folder, std::strerror(errno));
        return;
    }
    ImR_Scan_New_Photo(folder);
    ImR_Page_Content *page = static_cast<ImR_Page_Content *>(std::calloc(1, sizeof(ImR_Page_Content)));
    if (!page) return;
    if (ImR_Get_Page_Content(folder, page_num, 0, "admin", page) != 0) {
        say("skipped %s: the folder cannot be listed", folder);
    } else {
        say("building %s, page %d", folder, page_num);
        int built = ImR_Generate_Thumb_Page(page, &g_stop, 0);
        std::fflush(stdout);
        say("built %d photo(s) of %s%s", built, folder, g_stop ? " (stopped)" : "");
    }
    std::free(page);
}

// One message off the queue: the folder, a NUL, the page number as text.
// Returns false when the queue is empty or cannot be read.
bool take_message(int qid) {
    ImR_MsgQueue_Record msg;
    std::memset(&msg, 0, sizeof msg);
    int r = ImR_Get_MsgQueue_Message(qid, &msg);
    if (r == 1) return false;
    if (r != 0) {
        say("cannot read the message queue");
        return false;
    }
    msg.mtext[sizeof msg.mtext - 1] = '\0';
    size_t path_len = strnlen(msg.mtext, sizeof msg.mtext);
    int page_num = path_len + 1 < sizeof msg.mtext ? std::atoi(msg.mtext + path_len + 1) : 1;
    build_page(msg.mtext, page_num > 0 ? page_num : 1);
    return true;
}

// Sleeps until woken, stopped or the poll interval has passed.
void wait_for_work(int poll_seconds) {
    for (int slept_ms = 0; !g_wake && !g_stop && slept_ms < 1000 * poll_seconds; slept_ms += 200) {
        struct timespec step = {0, 200 * 1000 * 1000};
        nanosleep(&step, nullptr);
    }
    g_wake = 0;
}

int poll_interval(int argc, char **argv) {
    if (argc == 1) return 30;
    if (argc == 3 && std::strcmp(argv[1], "--poll") == 0 && std::atoi(argv[2]) > 0) return std::atoi(argv[2]);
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
    if (ImR_Init_MsgQueue(&qid) != 0) {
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
