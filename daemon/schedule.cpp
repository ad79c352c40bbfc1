#include "schedule.h"

#include <algorithm>

namespace imrd {
namespace {

Job part_of(const Job &job, int part) {
    Job one = job;
    one.parts = part;
    return one;
}

bool same_page(const Job &a, const Job &b) {
    return a.folder == b.folder && a.page->page_num == b.page->page_num && a.page->sorttype == b.page->sorttype;
}

}  // namespace

Schedule::Added Schedule::add(const Job &request) {
    if (running_ && same_page(*running_, request)) return Added::kRunning;
    Added added = running_ ? Added::kStops : Added::kQueued;
    if (running_) put_back(*running_);
    running_.reset();
    waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(),
                                  [&](const Job &job) {
                                      return job.folder == request.folder && job.parts == IMR_PASS_PAGE;
                                  }),
                   waiting_.end());
    auto walk = std::find_if(waiting_.begin(), waiting_.end(),
                             [&](const Job &job) { return job.folder == request.folder; });
    if (walk != waiting_.end())
        walk->page = request.page;
    else
        waiting_.push_back(part_of(request, IMR_PASS_FOLDER));
    waiting_.push_front(part_of(request, IMR_PASS_PAGE));
    return added;
}

// Its walk after its page, both before everything that waited.
void Schedule::put_back(const Job &job) {
    if (job.parts & IMR_PASS_FOLDER) waiting_.push_front(part_of(job, IMR_PASS_FOLDER));
    if (job.parts & IMR_PASS_PAGE) waiting_.push_front(part_of(job, IMR_PASS_PAGE));
}

bool Schedule::next(Job *job) {
    if (waiting_.empty()) return false;
    *job = waiting_.front();
    waiting_.pop_front();
    if (job->parts == IMR_PASS_PAGE && !waiting_.empty() && waiting_.front().parts == IMR_PASS_FOLDER &&
        same_page(*job, waiting_.front())) {
        job->parts |= IMR_PASS_FOLDER;
        waiting_.pop_front();
    }
    running_ = *job;
    return true;
}

bool Schedule::end_running() {
    bool ran = running_.has_value();
    running_.reset();
    return ran;
}

int Schedule::count(const std::string &folder, int built, bool settle) {
    int sum = built_[folder] += built;
    if (settle) built_.erase(folder);
    return sum;
}

void Schedule::drop(const std::string &folder) {
    waiting_.erase(std::remove_if(waiting_.begin(), waiting_.end(),
                                  [&](const Job &job) { return job.folder == folder; }),
                   waiting_.end());
    built_.erase(folder);
}

}  // namespace imrd
