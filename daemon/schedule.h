// The daemon's job list.  A request (a folder and a page) gives two jobs:
// the page's photos, and the walk of the whole folder.  Pages are short
// (18 entries at most) and come first, oldest request first; walks take
// turns, folder after folder, each for a slice of time.  Page and walk
// alternate while both wait, so that neither starves the other.
//
// A page is never stopped.  A walk runs at least kMinRun before anything
// stops it: then for a page that waits, or, after kSlice, for the next
// folder's walk.  Photos in progress are always finished, so every walk
// that runs makes progress, and a stopped walk goes back at the end of the
// turns: each folder asked for is finished in bounded time, whatever the
// others ask.  Requests for a folder that has jobs waiting merge with
// them: they take the latest page and keep their place.
#pragma once

#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ImR.h"

namespace imrd {

using Clock = std::chrono::steady_clock;

// The least a walk runs before it may be stopped, and the slice after
// which it lets the next folder's walk have its turn.
constexpr auto kMinRun = std::chrono::milliseconds(500);
constexpr auto kSlice = std::chrono::seconds(5);

struct Job {
    std::string folder;
    // the page as listed when it was asked for: its number and sort type
    // name the job in the folder's lock file, its entries are the page's
    // photos
    std::shared_ptr<const ImR_Page_Content> page;
    int parts = 0;  // IMR_PASS_PAGE or IMR_PASS_FOLDER
};

class Schedule {
  public:
    // Whether the page numbered page_num of folder is built and its walk
    // is waiting or running: a request for it adds nothing.
    bool covers(const std::string &folder, int page_num) const;

    // A request (its parts are ignored): its page, unless that is being
    // built, and its folder's walk.  A page or walk of the folder that
    // waits takes the request's page and keeps its place.
    void add(const Job &request);

    // Takes the next job off the list; false when none waits.
    bool next(Job *job, Clock::time_point now);

    // The job the running one should stop for now, or null when it goes
    // on.
    const Job *preempting(Clock::time_point now) const;

    // The job running; null when none runs.
    const Job *running() const { return running_ ? &*running_ : nullptr; }

    // The job running has ended; when it was stopped before its end, a
    // walk goes back at the end of the turns.
    void end_running(bool stopped);

    // Whether no job of folder waits or runs.
    bool idle(const std::string &folder) const;

    // Adds photos built in folder to its sum since it was first asked for
    // and returns the sum; with settle (its work has ended) the sum is
    // forgotten.
    int count(const std::string &folder, int built, bool settle);

    // Forgets folder: its waiting jobs and its sum.
    void drop(const std::string &folder);

  private:
    std::deque<Job> pages_, walks_;
    std::optional<Job> running_;
    Clock::time_point started_;
    bool last_was_page_ = false;
    std::map<std::string, int> built_;
};

}  // namespace imrd
