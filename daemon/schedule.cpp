/*
 * Decides which job runs next and when the running one should give way. add() splits a request
 * into a page part and a folder walk, each on its own line; next() moves one job to running_, and
 * end_running() or stop_running_for() takes it off again. Pages go first, the folder with the
 * least recent page time ahead, and a walk gets its turn once pages have run back to back for long
 * enough. Nothing here takes a lock or reads a clock: the caller passes the time in.
 */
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

// True when a request would add nothing: its page is waiting or running, or was built ahead of the
// running walk, and the folder's walk is waiting or running too. With page 3 and the walk waiting,
// page 3 is covered and page 4 is not.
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
    bool page_running =
        (is(run, request.id, IMR_PASS_PAGE) || is(run, request.id, IMR_PASS_FOLDER)) && run->page->page_num == page_num;
    // A folder has at most one job on each line: if page 2 waits and page 5 is asked for, the same
    // job now builds 5 and keeps its place.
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

bool Schedule::page_streak(Clock::time_point now) const {
    return last_was_page_ && !running_ && now - ended_ <= kMinRun;
}

Clock::duration Schedule::page_time(const FolderId &id, Clock::time_point now) const {
    Clock::duration spent{};
    auto it = page_times_.find(id);
    if (it != page_times_.end())
        for (const auto &[ended, time] : it->second)
            if (now - ended <= kPageMemory) spent += time;
    // Runs count whole by when they ended: with one of 4 s that ended 10 s ago and one of 6 s that
    // ended 70 s ago, the sum is 4 s.
    return spent;
}

// Pages over a minute old are forgotten.
void Schedule::add_page_time(const FolderId &id, Clock::time_point from, Clock::time_point to) {
    page_times_[id].emplace_back(to, to - from);
    for (auto it = page_times_.begin(); it != page_times_.end();) {
        // Runs are appended as they end, so the oldest is in front; folders left with none are
        // erased, which keeps the map from growing with each folder ever asked for.
        auto &pages = it->second;
        while (!pages.empty() && to - pages.front().first > kPageMemory) pages.pop_front();
        it = pages.empty() ? page_times_.erase(it) : std::next(it);
    }
}

const Job *Schedule::best_page(Clock::time_point now, const FolderId *but) const {
    const Job *best = nullptr;
    // The strict comparison leaves a tie to the job further ahead in line.
    for (const Job &job : pages_)
        if (ready(job) && !(but && job.id == *but) && (!best || page_time(job.id, now) < page_time(best->id, now)))
            best = &job;
    return best;
}

const Job *Schedule::first_walk() const {
    for (const Job &job : walks_)
        if (ready(job)) return &job;
    return nullptr;
}

// The job stop_running_for() made room for, found again by folder and part. Null when it is gone
// or not ready, and peek() then goes by the usual order.
const Job *Schedule::chosen() const {
    if (!chosen_) return nullptr;
    for (const std::deque<Job> *line : {&pages_, &walks_})
        for (const Job &job : *line)
            if (job.id == chosen_->id && job.parts == chosen_->parts && ready(job)) return &job;
    return nullptr;
}

const Job *Schedule::peek(Clock::time_point now) const {
    if (const Job *job = chosen()) return job;
    const Job *page = best_page(now, nullptr), *walk = first_walk();
    const bool walk_due = walk && page_streak(now) && now - pages_since_ >= kPageShare;
    return page && !walk_due ? page : walk;
}

bool Schedule::next(Job *job, Clock::time_point now) {
    const Job *picked = peek(now);
    if (!picked) return false;
    const bool page = picked->parts == IMR_PASS_PAGE;
    std::deque<Job> &line = page ? pages_ : walks_;
    // Found by address, since peek() returned a pointer into this very line; the erase below ends
    // that pointer's use.
    auto it = std::find_if(line.begin(), line.end(), [&](const Job &one) { return &one == picked; });
    // Has to come before last_was_page_ is set, which page_streak() reads: only the first page of
    // a streak sets its start.
    if (page && !page_streak(now)) pages_since_ = now;
    last_was_page_ = page;
    chosen_.reset();
    *job = *it;
    line.erase(it);
    running_ = *job;
    started_ = now;
    return true;
}

const Job *Schedule::preempting(Clock::time_point now) const {
    if (!running_ || now - started_ < kMinRun) return nullptr;
    if (running_->parts == IMR_PASS_PAGE) {
        const Job *other = best_page(now, &running_->id);
        // The current run is not in page_times_ yet, so it is added here. With a turn of 3 s, say,
        // a folder at 2 s and 5 s into this run has had 7 s, and one with 1 s takes over, as 1 + 3
        // < 7.
        const Clock::duration had = page_time(running_->id, now) + (now - started_);
        return other && page_time(other->id, now) + kPageTurn < had ? other : nullptr;
    }
    // A walk gives way to any ready page, but to another walk only after kSlice.
    if (const Job *page = best_page(now, nullptr)) return page;
    const Job *walk = first_walk();
    return walk && now - started_ >= kSlice ? walk : nullptr;
}

// Needs a running job and a next that is not null. The stopped job is copied before end_running()
// clears it.
void Schedule::stop_running_for(const Job *next, Clock::time_point now) {
    chosen_ = *next;
    const Job stopped = *running_;
    end_running(now);
    std::deque<Job> &line = stopped.parts == IMR_PASS_PAGE ? pages_ : walks_;
    // A job of the same folder already in line is the later request, so the stopped one is not put
    // back beside it.
    if (!find(line, stopped.id)) line.push_back(stopped);
    draining_.insert(stopped.id);
}

void Schedule::end_running(Clock::time_point now) {
    if (!running_) return;
    if (running_->parts == IMR_PASS_PAGE) add_page_time(running_->id, started_, now);
    ended_ = now;
    running_.reset();
}

bool Schedule::idle(const FolderId &id) const {
    return !(running_ && running_->id == id) && !find(pages_, id) && !find(walks_, id);
}

int Schedule::count(const FolderId &id, int built, bool settle) {
    // Adds up over a folder's passes: 4, then 3 with settle, returns 4 and then 7, and the next
    // count starts from 0.
    int sum = built_[id] += built;
    if (settle) built_.erase(id);
    return sum;
}

// Forgets what waits for the folder and its count; a running job and the folder's page times stay.
void Schedule::drop(const FolderId &id) {
    if (chosen_ && chosen_->id == id) chosen_.reset();
    for (std::deque<Job> *jobs : {&pages_, &walks_})
        jobs->erase(std::remove_if(jobs->begin(), jobs->end(), [&](const Job &job) { return job.id == id; }),
                    jobs->end());
    built_.erase(id);
}

}  // namespace imrd
