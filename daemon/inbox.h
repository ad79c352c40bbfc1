// The daemon's queue, emptied as messages come: a thread of its own waits
// on the queue and takes each message off the moment it arrives, so that
// others filling the queue never keep a request from getting on it for
// long.  What is no request, or asks for a folder the daemon does not
// build, is dropped there (Tally keeps the log bounded); the requests wait
// here for the main thread, those of one folder merged into the latest.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ImR.h"
#include "log.h"

namespace imrd {

// The number that text writes in decimal digits alone, when it is 1 to
// INT_MAX; else 0.
int whole_positive(const std::string &text);

// The daemon's queue into *qid (ImR_Claim_MsgQueue), with a line when one
// that was not root's was removed for it, or when none can be had; false
// then.
bool claim_queue(const Log &log, int *qid);

struct Request {
    std::string folder;
    int page_num = 1;
};

class Inbox {
  public:
    // Serves the queue qid; when it goes, a new one is claimed after
    // retry_seconds.
    Inbox(const Log &log, Tally &tally, int qid, int retry_seconds);
    ~Inbox();
    Inbox(const Inbox &) = delete;
    Inbox &operator=(const Inbox &) = delete;

    // Starts the receiving thread; false when none can be had.
    bool start();
    // The receiving thread's id, once it runs (0 before).
    pid_t receiver() const { return receiver_; }
    // The requests that came, oldest folder first, waiting up to step for
    // one to come or for wake().
    std::vector<Request> take(std::chrono::milliseconds step);
    // Ends the current or next take() at once.
    void wake();

  private:
    void receive_all();
    bool receive_one(ImR_MsgQueue_Record *msg);
    void take_request(const ImR_MsgQueue_Record &msg, size_t size);
    void put(Request request);
    void reclaim();
    void stop();

    const Log &log_;
    Tally &tally_;
    int qid_;
    const int retry_seconds_;
    std::thread thread_;
    std::atomic<pid_t> receiver_{0};
    std::atomic<bool> stopping_{false}, stopped_{false};  // stopping_ set under mutex_ too
    std::mutex mutex_;
    std::condition_variable cv_, room_;
    std::deque<Request> waiting_;
    bool woken_ = false;
};

}  // namespace imrd
