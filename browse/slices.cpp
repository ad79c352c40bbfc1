// Slices of entries on threads of their own, started and joined in the call.
#include "browse/slices.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <thread>

namespace imr {

namespace {

constexpr size_t kMaxThreads = 16;
// The fewest status reads worth a thread of their own: starting one costs
// about as much as 50 reads, and with slices of this size a folder of 2047
// entries lists a fifth to a third faster than on one thread.
constexpr size_t kStatsPerThread = 128;

struct Slice {
    const SliceWork *work;
    FolderEntry *first, *last;
    bool ok;
};

void *run_slice(void *slice) {
    auto *s = static_cast<Slice *>(slice);
    s->ok = (*s->work)(s->first, s->last);
    return nullptr;
}

// How many slices stats status reads are split into: 1 for few of them.
size_t slice_count(size_t stats) {
    if (stats < 2 * kStatsPerThread) return 1;  // not worth asking for the cores
    size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min({stats / kStatsPerThread, cores, kMaxThreads});
}

// Starts a thread on each slice but the first; started tells which
// threads run.  They block every signal, so that signals reach the
// caller's threads as they would without them.
void start_threads(Slice *slices, size_t n, pthread_t *threads, bool *started) {
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    for (size_t i = 1; i < n; ++i) started[i] = pthread_create(&threads[i], nullptr, run_slice, &slices[i]) == 0;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

bool run_in_slices(const SliceWork &work, FolderEntry *first, FolderEntry *last, size_t stats) {
    size_t n = slice_count(stats), count = static_cast<size_t>(last - first);
    if (n == 1) return work(first, last);
    Slice slices[kMaxThreads];
    pthread_t threads[kMaxThreads];
    bool started[kMaxThreads] = {};
    for (size_t i = 0; i < n; ++i) slices[i] = {&work, first + count * i / n, first + count * (i + 1) / n, false};
    start_threads(slices, n, threads, started);
    run_slice(&slices[0]);
    bool ok = slices[0].ok;
    for (size_t i = 1; i < n; ++i) {
        if (started[i])
            pthread_join(threads[i], nullptr);
        else
            run_slice(&slices[i]);
        ok = ok && slices[i].ok;
    }
    return ok;
}

}  // namespace imr
