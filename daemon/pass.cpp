/*
 * Runs a folder pass in a thread of its own and hands its result back. start() launches it,
 * finish() stores the result under mutex_ and wakes wait(), and collect() joins the thread. busy_
 * is not under the mutex, so start(), busy() and collect() belong to one thread, and collect() has
 * to come before the next start(), as assigning to a joinable std::thread ends the program.
 */
#include "pass.h"
#include "priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <system_error>

namespace imrd {
namespace {

// In the pass's own thread: its nice value, which its builders and tools
// inherit; at the least priority the idle class too.
void take_priority(int nice) {
    if (nice >= kBackgroundNice)
        lower(thread_id());
    else if (nice != 0)
        setpriority(PRIO_PROCESS, static_cast<id_t>(thread_id()), nice);
}

int run(const Job &job, int builders, volatile int *stop) {
    return ImR_Generate_Thumb_Jobs(job.page.get(), stop, 0, builders, job.parts);
}

}  // namespace

Pass::~Pass() {
    if (thread_.joinable()) thread_.join();
}

void Pass::start(const Job &job, int builders, int nice, volatile int *stop, std::function<void()> ended) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ended_ = false;
    }
    busy_ = true;
    try {
        // The job is copied into the thread, but stop is only a pointer and must outlive the pass.
        thread_ = std::thread([this, job, builders, nice, stop, ended] {
            take_priority(nice);
            finish(run(job, builders, stop), ended);
        });
    } catch (const std::system_error &) {
        finish(run(job, builders, stop), ended);
    }
}

void Pass::finish(int result, const std::function<void()> &ended) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        result_ = result;
        ended_ = true;
    }
    ended_cv_.notify_all();
    // Outside the lock, so that the callback may itself call wait().
    if (ended) ended();
}

bool Pass::wait(std::chrono::milliseconds step) {
    std::unique_lock<std::mutex> hold(mutex_);
    return ended_cv_.wait_for(hold, step, [this] { return ended_; });
}

int Pass::collect() {
    if (thread_.joinable()) thread_.join();
    busy_ = false;
    std::lock_guard<std::mutex> hold(mutex_);
    return result_;
}

}  // namespace imrd
