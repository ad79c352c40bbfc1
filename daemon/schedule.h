// The daemon's job list.  A request (a folder and a page) gives two jobs:
// the page's photos, unless they all have thumbnails, and the walk of the
// whole folder.  Pages are short (18 entries at most) and come first, one
// per folder; walks take turns, folder after folder, each for a slice of
// time.  Pages give way to a walk once they have had the builders for
// kPageShare while walks wait, so that neither starves the other.
//
// Pages share the builders by folder: the page of the folder whose pages
// have had the least time in the last minute comes first (the oldest of
// those), so that a folder asked for now is served before one that has
// had pages built for a while, whatever the order of the requests.
//
// Nothing runs less than kMinRun before it is stopped: a walk then for a
// page that waits, or after kSlice for the next folder's walk; a page for
// the page of a folder whose pages have had kPageTurn less time than its
// own.  The photos in progress are always finished, so every job that
// runs makes progress, and a stopped job goes back at the end of its
// line: each folder asked for is finished in bounded time, whatever the
// others ask.  Requests for a folder that has jobs waiting merge with
// them: they take the latest page and keep their place.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <sys/types.h>

#include "ImR.h"

namespace imrd {

using Clock = std::chrono::steady_clock;

// The least a walk runs before it may be stopped, and the slice after
// which it lets the next folder's walk have its turn.
constexpr auto kMinRun = std::chrono::milliseconds(100);
constexpr auto kSlice = std::chrono::seconds(5);
// How far behind in page time a folder's page must be to stop another
// folder's page: pages of folders with about as much take turns.
constexpr auto kPageTurn = std::chrono::milliseconds(250);
// How long a folder's page time is remembered after its last page.
constexpr auto kPageMemory = std::chrono::minutes(1);
// How long pages may keep the builders from waiting walks.
constexpr auto kPageShare = std::chrono::seconds(2);

// A folder as the file system knows it: the same one under any name.
struct FolderId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const FolderId &o) const { return dev == o.dev && ino == o.ino; }
    bool operator<(const FolderId &o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

struct Job {
    FolderId id;
    std::string folder;  // as last asked for
    // the page as listed when it was asked for: its number and sort type
    // name the job in the folder's lock file, its entries are the page's
    // photos
    std::shared_ptr<const ImR_Page_Content> page;
    int parts = 0;  // IMR_PASS_PAGE or IMR_PASS_FOLDER
};

class Schedule {
  public:
    // Whether the page numbered page_num of the folder is built and its
    // walk is waiting or running: a request for it adds nothing.
    bool covers(const FolderId &id, int page_num) const;

    // A request (its parts are ignored): its page, when with_page and
    // unless that is being built, and its folder's walk.  A page or walk
    // of the folder that waits takes the request's page (and name) and
    // keeps its place.
    void add(const Job &request, bool with_page);

    // The job next() would take now; null when none can be taken (none
    // waits but of folders whose stopped pass still finishes).
    const Job *peek(Clock::time_point now) const;
    // Takes that job off the list; false when there is none.
    bool next(Job *job, Clock::time_point now);

    // The job the running one should stop for now, or null when it goes
    // on.
    const Job *preempting(Clock::time_point now) const;

    // The job running; null when none runs.
    const Job *running() const { return running_ ? &*running_ : nullptr; }

    // The job running has ended.
    void end_running(Clock::time_point now);

    // The job running stops for next, which preempting() returned: it
    // goes back at the end of its line, next is the next job taken, and
    // no job of its folder is taken until drained(its folder): its photos
    // in progress are still being finished.
    void stop_running_for(const Job *next, Clock::time_point now);
    void drained(const FolderId &id) { draining_.erase(id); }

    // Whether no job of the folder waits or runs.
    bool idle(const FolderId &id) const;

    // Adds photos built in the folder to its sum since it was first asked
    // for and returns the sum; with settle (its work has ended) the sum is
    // forgotten.
    int count(const FolderId &id, int built, bool settle);

    // Forgets the folder: its waiting jobs and its sum.
    void drop(const FolderId &id);

  private:
    bool ready(const Job &job) const { return draining_.count(job.id) == 0; }
    // The waiting page that comes next: the least page time, the oldest of
    // those, not of but's folder when but is given; null when none.
    const Job *best_page(Clock::time_point now, const FolderId *but) const;
    const Job *first_walk() const;
    const Job *chosen() const;
    // Whether pages have had the builders one after the other, without a
    // pause, up to now.
    bool page_streak(Clock::time_point now) const;
    // The time the folder's pages have had in the last kPageMemory.
    Clock::duration page_time(const FolderId &id, Clock::time_point now) const;
    void add_page_time(const FolderId &id, Clock::time_point from, Clock::time_point to);

    std::deque<Job> pages_, walks_;
    std::optional<Job> running_;
    std::optional<Job> chosen_;  // the job a stopped one was stopped for: it comes next
    std::set<FolderId> draining_;
    Clock::time_point started_;
    bool last_was_page_ = false;
    Clock::time_point pages_since_;  // when pages began to run one after the other
    Clock::time_point ended_;        // when the last job ended
    std::map<FolderId, int> built_;
    // each folder's pages of the last kPageMemory: when each ended, and its time
    std::map<FolderId, std::deque<std::pair<Clock::time_point, Clock::duration>>> page_times_;
};

}  // namespace imrd
