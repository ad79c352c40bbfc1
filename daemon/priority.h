// The priority of work the daemon has stopped: a pass stopped for another
// job still finishes its photos in progress, and those should take the CPU
// only when the job it was stopped for leaves it free.
#pragma once

#include <sys/types.h>

#include <set>

namespace imrd {

// The least priority there is.
constexpr int kBackgroundNice = 19;

// Puts at kBackgroundNice, in the idle scheduling class, every thread of
// this process but those in keep,
// and every process below it (the tools and their pipelines): called when
// a pass is stopped and before the next starts, all of them are the
// stopped passes' work.
void lower_stopped_work(const std::set<pid_t> &keep);

// This thread's id.
pid_t thread_id();

// Puts the thread or process id at kBackgroundNice in the idle scheduling
// class, which takes the CPU only when nothing else of any nice value
// wants it (the nice value alone still leaves a tenth of it beside a
// page's tools); the tools it starts later keep both.  A walk runs so
// from its start, and the work of a stopped pass once it is stopped: the
// two share what pages leave free as they did at nice 19 alone.
void lower(pid_t id);

}  // namespace imrd
