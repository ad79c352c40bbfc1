#include "pass.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <system_error>

namespace imrd {
namespace {

// Walks run in the background: their builders, and the tools they start,
// take the CPU only when a page, which someone is waiting for, leaves it
// free, also while a stopped walk finishes its photos beside a page.
constexpr int kWalkNice = 10;

// In the pass's own thread: its nice value, which its builders and tools
// inherit.
void take_priority(const Job &job) {
    if (job.parts == IMR_PASS_FOLDER) setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kWalkNice);
}

int run(const Job &job, int builders, volatile int *stop) {
    return ImR_Generate_Thumb_Jobs(job.page.get(), stop, 0, builders, job.parts);
}

}  // namespace

Pass::~Pass() {
    if (thread_.joinable()) thread_.join();
}

void Pass::start(const Job &job, int builders, volatile int *stop, std::function<void()> ended) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        ended_ = false;
    }
    busy_ = true;
    try {
        thread_ = std::thread([this, job, builders, stop, ended] {
            take_priority(job);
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
