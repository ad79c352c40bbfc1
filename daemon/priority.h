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

}  // namespace imrd
