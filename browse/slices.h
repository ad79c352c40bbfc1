// Work on a folder's entries shared among threads: each thread takes a
// contiguous slice of them.
#pragma once

#include <cstddef>
#include <functional>

#include "browse/folder_scan.h"

namespace imr {

// Work on the entries [first, last); it may change those entries and
// nothing else, and returns false when it failed.
using SliceWork = std::function<bool(FolderEntry *first, FolderEntry *last)>;

// Runs work on [first, last), where about stats status reads are to be
// done: in one piece when they are few, and otherwise in contiguous slices,
// one a thread, on up to one thread a core and at most 16.  The caller
// works one slice itself and any slice whose thread cannot be started;
// every thread is joined before it returns.  True when work returned true
// on every slice.
bool run_in_slices(const SliceWork &work, FolderEntry *first, FolderEntry *last, size_t stats);

}  // namespace imr
