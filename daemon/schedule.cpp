#include "schedule.h"

#include <algorithm>

namespace imrd {
namespace {

Job part_of(const Job &job, int part) {
    Job one = job;
    one.parts = part;
    return one;
}

Job *find(std::deque<Job> &jobs, const FolderId &id) {
    auto it = std::find_if(jobs.begin(), jobs.end(), [&](const Job &job) { return job.id == id; });
    return it == jobs.end() ? nullptr : &*it;
}

const Job *find(const std::deque<Job> &jobs, const FolderId &id) {
    return find(const_cast<std::deque<Job> &>(jobs), id);
}

bool is(const Job *job, const FolderId &id, int part) { return job && job->id == id && job->parts == part; }

// A waiting job that takes a later request's page and name.
void take_up(Job *job, const Job &request) {
    job->page = request.page;
    job->folder = request.folder;
}

}  // namespace

bool Schedule::covers(const FolderId &id, int page_num) const {
    const Job *run = running();
    const Job *page = is(run, id, IMR_PASS_PAGE) ? run : find(pages_, id);
    if (!page && is(run, id, IMR_PASS_FOLDER)) page = run;  // its page was built before it
    bool walks = is(run, id, IMR_PASS_FOLDER) || find(walks_, id);
    return page && page->page->page_num == page_num && walks;
}

void Schedule::add(const Job &request, bool with_page) {
    const int page_num = request.page->page_num;
    Job *run = running_ ? &*running_ : nullptr;
    bool page_running = (is(run, request.id, IMR_PASS_PAGE) || is(run, request.id, IMR_PASS_FOLDER)) &&
                        run->page->page_num == page_num;
    if (Job *page = find(pages_, request.id))
        take_up(page, request);
    else if (with_page && !page_running)
        pages_.push_back(part_of(request, IMR_PASS_PAGE));
    if (is(run, request.id, IMR_PASS_FOLDER))
        take_up(run, request);  // it takes the page when it goes back
    else if (Job *walk = find(walks_, request.id))
        take_up(walk, request);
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
                                  [&](const Job &job) { return !(job.id == running_->id); });
        return other == pages_.end() ? nullptr : &*other;
    }
    if (!pages_.empty()) return &pages_.front();
    if (!walks_.empty() && now - started_ >= kSlice) return &walks_.front();
    return nullptr;
}

void Schedule::end_running(bool stopped) {
    if (running_ && stopped) {
        std::deque<Job> &line = running_->parts == IMR_PASS_PAGE ? pages_ : walks_;
        if (!find(line, running_->id)) line.push_back(*running_);
    }
    running_.reset();
}

bool Schedule::idle(const FolderId &id) const {
    return !(running_ && running_->id == id) && !find(pages_, id) && !find(walks_, id);
}

int Schedule::count(const FolderId &id, int built, bool settle) {
    int sum = built_[id] += built;
    if (settle) built_.erase(id);
    return sum;
}

void Schedule::drop(const FolderId &id) {
    for (std::deque<Job> *jobs : {&pages_, &walks_})
        jobs->erase(std::remove_if(jobs->begin(), jobs->end(), [&](const Job &job) { return job.id == id; }),
                    jobs->end());
    built_.erase(id);
}

}  // namespace imrd
