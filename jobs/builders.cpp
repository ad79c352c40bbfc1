// Builders: several photos of a pass built at once, one photo per builder.
// The caller's thread is one of them; the others are threads of the call,
// all joined before it returns.  Names are taken one at a time under a
// lock, in the order the source gives them.
#include "jobs/jobs.h"
#include "store/store.h"
#include "text/print.h"
#include "tools/runner.h"

#include <pthread.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace imr {
namespace {

constexpr int kMostBuilders = 64;

struct Shared {
    NameSource *source;
    const std::string *folder;
    int folder_fd;
    const volatile int *stop;
    bool single_threaded_tools;
    std::mutex lock;
    std::atomic<int> built{0};
};

// One file of a pass: the "Checking" line, then its thumbnails built when
// it is a photo.  1 when they were written; the count-down number is
// lowered then.
int photo_step(const std::string &folder, int folder_fd, const char *name) {
    print(Stream::kOut, "\tChecking %s [%s]\n", name, extension_or_none(name));
    PhotoKind kind = photo_kind(name);
    if (kind == PhotoKind::kNone) return 0;
    if (!wrote_thumbnails(check_photo(folder.c_str(), thumb_name(name, kind).c_str(), name))) return 0;
    lower_count_at(folder_fd);
    return 1;
}

// The next name to build; false when the source is done or the pass was
// stopped.
bool take(Shared *shared, std::string *name) {
    std::lock_guard<std::mutex> hold(shared->lock);
    return !imr::stop_requested(shared->stop) && shared->source->next(name);
}

void build_until_done(Shared *shared) {
    ToolThreads tools(shared->single_threaded_tools);
    std::string name;
    while (take(shared, &name))
        if (shared->source->wanted(*shared->folder, name))
            shared->built += photo_step(*shared->folder, shared->folder_fd, name.c_str());
}

void *builder(void *arg) {
    build_until_done(static_cast<Shared *>(arg));
    return nullptr;
}

}  // namespace

int build_photos(const std::string &folder, int folder_fd, NameSource *source, const volatile int *stop, int jobs) {
    jobs = jobs < 1 ? 1 : jobs > kMostBuilders ? kMostBuilders : jobs;
    Shared shared{source, &folder, folder_fd, stop, jobs > 1, {}, {}};
    std::vector<pthread_t> threads;
    for (int i = 1; i < jobs; ++i) {
        pthread_t thread;
        // a builder that cannot be started leaves the work to the others
        if (pthread_create(&thread, nullptr, builder, &shared) == 0) threads.push_back(thread);
    }
    build_until_done(&shared);
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
    return shared.built;
}

}  // namespace imr
