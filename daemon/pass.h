// One folder pass at a time, run by a thread of the daemon so that its
// main thread goes on taking requests off the queue meanwhile.  The pass
// runs in the daemon's own process, so the lock file it writes names the
// daemon and the web side recognises the job.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "schedule.h"

namespace imrd {

class Pass {
  public:
    Pass() = default;
    ~Pass();
    Pass(const Pass &) = delete;
    Pass &operator=(const Pass &) = delete;

    // Starts the job's pass with up to builders photos at once, its
    // thread (and so its builders and their tools) at the nice value;
    // *stop, once set, ends it after the photos in progress, and ended is
    // called (from the pass's thread) once it is over.  When no thread can
    // be had the pass runs here, in the caller's thread, at the caller's
    // priority.
    void start(const Job &job, int builders, int nice, volatile int *stop, std::function<void()> ended);
    // Started and not yet collected.
    bool busy() const { return busy_; }
    // Waits up to step for the pass to end; whether it has.
    bool wait(std::chrono::milliseconds step);
    // Waits for the end of the pass; what ImR_Generate_Thumb_Jobs returned.
    int collect();

  private:
    void finish(int result, const std::function<void()> &ended);

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable ended_cv_;
    bool busy_ = false;
    bool ended_ = false;
    int result_ = 0;
};

}  // namespace imrd
