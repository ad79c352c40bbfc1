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

// Whether pages have had the builders one after the other, without a
// pause, up to now.
bool Schedule::page_streak(Clock::time_point now) const {
    return last_was_page_ && !running_ && now - ended_ <= kMinRun;
}

const std::deque<Job> &Schedule::next_line(Clock::time_point now) const {
    if (chosen_ && !chosen_->empty()) return *chosen_;
    const bool walk_due = !walks_.empty() && page_streak(now) && now - pages_since_ >= kPageShare;
    return !pages_.empty() && !walk_due ? pages_ : walks_;
}

const Job *Schedule::peek(Clock::time_point now) const {
    const std::deque<Job> &line = next_line(now);
    return line.empty() ? nullptr : &line.front();
}

Clock::duration Schedule::page_time(const Job &job, Clock::time_point now) const {
    auto it = page_time_.find(job.id);
    return it == page_time_.end() || now - it->second.last > kPageMemory ? Clock::duration::zero()
                                                                         : it->second.spent;
}

// Folders without a page for a minute are forgotten.
void Schedule::add_page_time(const FolderId &id, Clock::duration spent, Clock::time_point now) {
    for (auto it = page_time_.begin(); it != page_time_.end();)
        it = now - it->second.last > kPageMemory ? page_time_.erase(it) : std::next(it);
    PageTime &time = page_time_[id];
    time.spent += spent;
    time.last = now;
}

std::deque<Job>::const_iterator Schedule::next_page(Clock::time_point now, const Job *but) const {
    auto best = pages_.end();
    for (auto it = pages_.begin(); it != pages_.end(); ++it)
        if (!(but && it->id == but->id) && (best == pages_.end() || page_time(*it, now) < page_time(*best, now)))
            best = it;
    return best;
}

bool Schedule::next(Job *job, Clock::time_point now) {
    const bool page = &next_line(now) == &pages_;
    std::deque<Job> &from = page ? pages_ : walks_;
    if (from.empty()) return false;
    if (page && chosen_ != &pages_) {
        auto it = pages_.begin() + (next_page(now) - pages_.cbegin());
        std::rotate(pages_.begin(), it, it + 1);
    }
    if (page && !page_streak(now)) pages_since_ = now;
    last_was_page_ = page;
    chosen_ = nullptr;
    *job = from.front();
    from.pop_front();
    running_ = *job;
    started_ = now;
    return true;
}

const Job *Schedule::preempting(Clock::time_point now) const {
    if (!running_ || now - started_ < kMinRun) return nullptr;
    if (running_->parts == IMR_PASS_PAGE) {
        auto other = next_page(now, &*running_);
        if (other == pages_.end()) return nullptr;
        bool behind = page_time(*other, now) + kPageTurn < page_time(*running_, now) + (now - started_);
        return behind ? &*other : nullptr;
    }
    if (!pages_.empty()) return &pages_.front();
    if (!walks_.empty() && now - started_ >= kSlice) return &walks_.front();
    return nullptr;
}

void Schedule::stop_running_for(const Job *next, Clock::time_point now) {
    std::deque<Job> &line = next->parts == IMR_PASS_PAGE ? pages_ : walks_;
    auto it = std::find_if(line.begin(), line.end(), [&](const Job &job) { return &job == next; });
    if (it != line.end()) std::rotate(line.begin(), it, it + 1);  // to the front, the others in order
    chosen_ = &line;
    end_running(true, now);
}

void Schedule::end_running(bool stopped, Clock::time_point now) {
    if (running_ && running_->parts == IMR_PASS_PAGE) add_page_time(running_->id, now - started_, now);
    if (running_ && stopped) {
        std::deque<Job> &line = running_->parts == IMR_PASS_PAGE ? pages_ : walks_;
        if (!find(line, running_->id)) line.push_back(*running_);
    }
    if (running_) ended_ = now;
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
