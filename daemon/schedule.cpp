#include "schedule.h"

#include <algorithm>

namespace imrd {
namespace {

Job part_of(const Job &job, int part) {
    Job one = job;
    one.parts = part;
    return one;
}

Job *find(std::deque<Job> &jobs, const std::string &folder) {
    auto it = std::find_if(jobs.begin(), jobs.end(), [&](const Job &job) { return job.folder == folder; });
    return it == jobs.end() ? nullptr : &*it;
}

const Job *find(const std::deque<Job> &jobs, const std::string &folder) {
    return find(const_cast<std::deque<Job> &>(jobs), folder);
}

bool is(const Job *job, const std::string &folder, int part) {
    return job && job->folder == folder && job->parts == part;
}

}  // namespace

bool Schedule::covers(const std::string &folder, int page_num) const {
    const Job *run = running();
    const Job *page = is(run, folder, IMR_PASS_PAGE) ? run : find(pages_, folder);
    if (!page && is(run, folder, IMR_PASS_FOLDER)) page = run;  // its page was built before it
    bool walks = is(run, folder, IMR_PASS_FOLDER) || find(walks_, folder);
    return page && page->page->page_num == page_num && walks;
}

void Schedule::add(const Job &request, bool with_page) {
    const int page_num = request.page->page_num;
    Job *run = running_ ? &*running_ : nullptr;
    bool page_running = (is(run, request.folder, IMR_PASS_PAGE) || is(run, request.folder, IMR_PASS_FOLDER)) &&
                        run->page->page_num == page_num;
    if (Job *page = find(pages_, request.folder))
        page->page = request.page;
    else if (with_page && !page_running)
        pages_.push_back(part_of(request, IMR_PASS_PAGE));
    if (is(run, request.folder, IMR_PASS_FOLDER))
        run->page = request.page;  // it takes the page when it goes back
    else if (Job *walk = find(walks_, request.folder))
        walk->page = request.page;
    else
        walks_.push_back(part_of(request, IMR_PASS_FOLDER));
}

const std::deque<Job> &Schedule::next_line(Clock::time_point now) const {
    const bool walk_due = !walks_.empty() && last_was_page_ && now - pages_since_ >= kPageShare;
    return !pages_.empty() && !walk_due ? pages_ : walks_;
}

const Job *Schedule::peek(Clock::time_point now) const {
    const std::deque<Job> &line = next_line(now);
    return line.empty() ? nullptr : &line.front();
}

bool Schedule::next(Job *job, Clock::time_point now) {
    const bool page = &next_line(now) == &pages_;
    std::deque<Job> &from = page ? pages_ : walks_;
    if (from.empty()) return false;
    if (page && !last_was_page_) pages_since_ = now;
    last_was_page_ = page;
    *job = from.front();
    from.pop_front();
    running_ = *job;
    started_ = now;
    return true;
}

const Job *Schedule::preempting(Clock::time_point now) const {
    if (!running_ || now - started_ < kMinRun) return nullptr;
    if (running_->parts == IMR_PASS_PAGE) {
        auto other = std::find_if(pages_.begin(), pages_.end(),
                                  [&](const Job &job) { return job.folder != running_->folder; });
        return other == pages_.end() ? nullptr : &*other;
    }
    if (!pages_.empty()) return &pages_.front();
    if (!walks_.empty() && now - started_ >= kSlice) return &walks_.front();
    return nullptr;
}

void Schedule::end_running(bool stopped) {
    if (running_ && stopped) {
        std::deque<Job> &line = running_->parts == IMR_PASS_PAGE ? pages_ : walks_;
        if (!find(line, running_->folder)) line.push_back(*running_);
    }
    running_.reset();
}

bool Schedule::idle(const std::string &folder) const {
    return !(running_ && running_->folder == folder) && !find(pages_, folder) && !find(walks_, folder);
}

int Schedule::count(const std::string &folder, int built, bool settle) {
    int sum = built_[folder] += built;
    if (settle) built_.erase(folder);
    return sum;
}

void Schedule::drop(const std::string &folder) {
    for (std::deque<Job> *jobs : {&pages_, &walks_})
        jobs->erase(std::remove_if(jobs->begin(), jobs->end(), [&](const Job &job) { return job.folder == folder; }),
                    jobs->end());
    built_.erase(folder);
}

}  // namespace imrd
