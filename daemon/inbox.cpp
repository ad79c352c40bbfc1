#include "inbox.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "priority.h"
#include "common/escape.h"
#include "common/paths.h"

namespace imrd {
namespace {

// Folders at most waiting to be taken up: names a user sends cost memory.
// A request for one more waits on the queue meanwhile, where its sender
// sees a full queue rather than a request dropped unseen.
constexpr size_t kMostFolders = 256;
// How often the receiver is nudged out of its wait when it is to end.
constexpr auto kNudge = std::chrono::milliseconds(10);

std::string shown(const std::string &name) { return imr::escape(name, imr::Escape::line); }

void sleep_a_little() {
    struct timespec step = {0, 100 * 1000 * 1000};
    nanosleep(&step, nullptr);
}

}  // namespace

int whole_positive(const std::string &text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return 0;
    errno = 0;
    long long value = std::strtoll(text.c_str(), nullptr, 10);
    return errno == 0 && value >= 1 && value <= INT_MAX ? static_cast<int>(value) : 0;
}

bool claim_queue(const Log &log, int *qid) {
    int claimed = ImR_Claim_MsgQueue(qid);
    if (claimed < 0)
        log.say("cannot make the message queue: %s; another try in a while", std::strerror(errno));
    else if (claimed == IMR_QUEUE_REMADE)
        log.say("removed a message queue that was not root's and made a new one");
    return claimed >= 0;
}

Inbox::Inbox(const Log &log, Tally &tally, int qid, int retry_seconds)
    : log_(log), tally_(tally), qid_(qid), retry_seconds_(retry_seconds) {}

Inbox::~Inbox() { stop(); }

bool Inbox::start() {
    try {
        thread_ = std::thread([this] { receive_all(); });
    } catch (const std::system_error &) {
        return false;
    }
    return true;
}

// The receiver waits in msgrcv, which a signal ends (it is never
// restarted): it is signalled until it has seen that it is to end.
void Inbox::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    room_.notify_all();
    while (!stopped_) {
        pthread_kill(thread_.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(kNudge);
    }
    thread_.join();
}

void Inbox::receive_all() {
    receiver_ = thread_id();
    ImR_MsgQueue_Record msg;
    while (!stopping_)
        if (!receive_one(&msg)) reclaim();
    stopped_ = true;
}

// One message off the queue, whatever its type: a request waits here,
// any other message is dropped.  False when the queue is gone.
bool Inbox::receive_one(ImR_MsgQueue_Record *msg) {
    int length = 0;
    int r = ImR_Wait_MsgQueue_Message(qid_, msg, &length);
    if (r < 0) return errno == EINTR;
    if (r == IMR_MSG_REQUEST) {
        take_request(*msg, static_cast<size_t>(length));
    } else if (static_cast<size_t>(length) > sizeof msg->mtext) {
        tally_.say(Tally::kDropped, length, "dropped a message of type %ld, over %zu bytes: too long for a request",
                   msg->mtype, sizeof msg->mtext);
    } else {
        tally_.say(Tally::kDropped, length, "dropped a message of type %ld, %d bytes: not a request", msg->mtype,
                   length);
    }
    return true;
}

// The queue went (root removed it): a new one, in a while, so that a
// queue that cannot be had costs no more than a line and a try now and
// then.
void Inbox::reclaim() {
    log_.say("cannot read the message queue: %s; a new one in %d s", std::strerror(errno), retry_seconds_);
    for (int i = 0; i < retry_seconds_ * 10 && !stopping_; ++i) sleep_a_little();
    if (stopping_) return;
    int qid = -1;
    if (claim_queue(log_, &qid)) qid_ = qid;
}

// A request's text: the folder, a NUL, the page number in decimal, a NUL.
// Anyone may write to the queue, so either NUL may be missing and the page
// may be anything; such a page goes to page 1, which the log tells.
void Inbox::take_request(const ImR_MsgQueue_Record &msg, size_t size) {
    size_t folder_length = strnlen(msg.mtext, size);
    // one spelling of a folder, so that its requests merge and two passes
    // never build it at once under two names
    Request request{imr::folder_name(std::string(msg.mtext, folder_length)), 1};
    std::string page_text;
    if (folder_length < size) {
        const char *page = msg.mtext + folder_length + 1;
        page_text.assign(page, strnlen(page, size - folder_length - 1));
    }
    const long bytes = static_cast<long>(size);
    request.page_num = whole_positive(page_text);
    if (request.page_num == 0) {
        tally_.say(Tally::kBadPage, bytes, "request for %s: page \"%s\" is not a whole positive number; page 1 instead",
                   shown(request.folder).c_str(), shown(page_text).c_str());
        request.page_num = 1;
    }
    // the queue is open to every user, so a message may name anything
    if (const char *refusal = imr::request_refusal(request.folder)) {
        tally_.say(Tally::kRefused, bytes, "skipped %s: %s", shown(request.folder).c_str(), refusal);
        return;
    }
    put(std::move(request));
}

void Inbox::put(Request request) {
    {
        std::unique_lock<std::mutex> hold(mutex_);
        auto same = [&] {
            return std::find_if(waiting_.begin(), waiting_.end(),
                                [&](const Request &r) { return r.folder == request.folder; });
        };
        room_.wait(hold, [&] { return stopping_ || same() != waiting_.end() || waiting_.size() < kMostFolders; });
        if (stopping_) return;
        auto it = same();
        if (it != waiting_.end())
            it->page_num = request.page_num;  // the latest page asked for
        else
            waiting_.push_back(std::move(request));
    }
    cv_.notify_one();
}

std::vector<Request> Inbox::take(std::chrono::milliseconds step) {
    std::unique_lock<std::mutex> hold(mutex_);
    cv_.wait_for(hold, step, [this] { return woken_ || !waiting_.empty(); });
    woken_ = false;
    std::vector<Request> taken(waiting_.begin(), waiting_.end());
    waiting_.clear();
    hold.unlock();
    room_.notify_all();
    return taken;
}

void Inbox::wake() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        woken_ = true;
    }
    cv_.notify_one();
}

}  // namespace imrd
