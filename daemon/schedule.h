// The daemon's job list.  A request (a folder and a page) gives two jobs:
// the page's photos, and the walk of the whole folder.  The newest
// request's page goes first; walks go in the order their folders were
// first asked for, and a request stops the job running unless it is the
// very job asked for.  A stopped job goes back to the front, behind the
// new request's page, so nothing asked for is dropped: photos it built are
// current and cheap to pass over when it runs again.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ImR.h"

namespace imrd {

struct Job {
    std::string folder;
    // the page as listed when it was asked for: its number and sort type
    // name the job in the folder's lock file, its entries are the page's
    // photos
    std::shared_ptr<const ImR_Page_Content> page;
    int parts = 0;  // IMR_PASS_PAGE, IMR_PASS_FOLDER or both
};

class Schedule {
  public:
    enum class Added {
        kQueued,   // nothing was running
        kStops,    // the job running must stop for it
        kRunning,  // it is the job running: nothing more to do
    };
    // A request (parts are ignored): its page first, then the parts of the
    // job it stops, then the jobs that waited.  A walk of its folder that
    // waits keeps its place and takes the new page; otherwise its walk
    // comes last.  Any page of the folder that waited is replaced.
    Added add(const Job &request);

    // Takes the next job off the list; a page followed by its own folder's
    // walk for the same page runs as one job.  False when none waits.
    bool next(Job *job);

    // The job running, unless a request stopped it; null otherwise.
    const Job *running() const { return running_ ? &*running_ : nullptr; }

    // The job running has ended.  False when a request had stopped it.
    bool end_running();

    // Adds photos built in folder to its sum since it was first asked for
    // and returns the sum; with settle (its walk has ended) the sum is
    // forgotten.
    int count(const std::string &folder, int built, bool settle);

    // Forgets folder: its waiting jobs and its sum.
    void drop(const std::string &folder);

  private:
    void put_back(const Job &job);

    std::deque<Job> waiting_;
    std::optional<Job> running_;
    std::map<std::string, int> built_;
};

}  // namespace imrd
