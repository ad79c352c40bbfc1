// Builders: several photos of a pass built at once, one photo per builder.
// The caller's thread is one of them; the others are threads of the call,
// all joined before it returns.  Pieces of work are taken one at a time
// under a lock, in the order the work gives them.
#include "jobs/jobs.h"
#include "store/store.h"
#include "text/print.h"
#include "tools/runner.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace imr {
namespace {

constexpr int kMostBuilders = 64;

struct Shared {
    PassWork *work;
    const volatile int *stop;
    bool single_threaded_tools;
    std::mutex lock;
    std::atomic<int> built{0};
    std::condition_variable all_done;
    std::condition_variable piece_done;
    int working = 1;  // the builders still at work, the caller's thread among them
};

// The next piece to build, waiting while the work has none yet; false
// when the work is done or the pass was stopped.
bool take(Shared *shared, Piece *piece) {
    std::unique_lock<std::mutex> hold(shared->lock);
    for (;;) {
        if (imr::stop_requested(shared->stop)) return false;
        Taken taken = shared->work->take(piece);
        if (taken != Taken::kLater) return taken == Taken::kPiece;
        shared->piece_done.wait(hold);
    }
}

// A piece done may give the builders that wait one to take.
void done(Shared *shared) {
    std::lock_guard<std::mutex> hold(shared->lock);
    shared->piece_done.notify_all();
}

void build_until_done(Shared *shared) {
    ToolThreads tools(shared->single_threaded_tools);
    Piece piece;
    while (take(shared, &piece)) {
        shared->built += shared->work->build(piece);
        done(shared);
    }
}

// A builder's thread ends only once every builder is done: none has then
// ended without being joined while another forks a tool, whose child
// would find it so.
void finish(Shared *shared) {
    std::unique_lock<std::mutex> hold(shared->lock);
    if (--shared->working == 0) shared->all_done.notify_all();
    shared->all_done.wait(hold, [shared] { return shared->working == 0; });
}

void *builder(void *arg) {
    auto *shared = static_cast<Shared *>(arg);
    build_until_done(shared);
    finish(shared);
    return nullptr;
}

void add_worker(Shared *shared, int change) {
    std::lock_guard<std::mutex> hold(shared->lock);
    shared->working += change;
}

// The wanted names of a source, each file with its "Checking" line and its
// photos built by check_thumb's way or the fast one.
class NamesWork : public PassWork {
  public:
    NamesWork(const std::string &folder, int folder_fd, NameSource *source, bool fast)
        : folder_(folder), folder_fd_(folder_fd), source_(source), fast_(fast) {}
    Taken take(Piece *piece) override { return source_->next(&piece->name) ? Taken::kPiece : Taken::kNothing; }
    int build(const Piece &piece) override {
        if (!source_->wanted(folder_, piece.name)) return 0;
        const char *name = piece.name.c_str();
        PhotoKind kind = check_name(name);
        if (kind == PhotoKind::kNone) return 0;
        std::string thumb = thumb_name(name, kind);
        return count_built(folder_fd_, fast_
                                           ? build_thumbs(folder_.c_str(), thumb.c_str(), name, ThumbPart::kBoth, true)
                                           : check_photo(folder_.c_str(), thumb.c_str(), name));
    }

  private:
    const std::string &folder_;
    int folder_fd_;
    NameSource *source_;
    bool fast_;
};

}  // namespace

PhotoKind check_name(const char *name) {
    print(Stream::kOut, "\tChecking %s [%s]\n", name, extension_or_none(name));
    return photo_kind(name);
}

int count_built(int folder_fd, PhotoOutcome outcome) {
    if (!wrote_thumbnails(outcome)) return 0;
    lower_count_at(folder_fd);
    return 1;
}

int build_work(PassWork *work, const volatile int *stop, int jobs) {
    jobs = jobs < 1 ? 1 : jobs > kMostBuilders ? kMostBuilders : jobs;
    Shared shared{work, stop, jobs > 1, {}, {}, {}, {}, 1};
    std::vector<pthread_t> threads;
    for (int i = 1; i < jobs; ++i) {
        pthread_t thread;
        add_worker(&shared, 1);
        // a builder that cannot be started leaves the work to the others
        if (pthread_create(&thread, nullptr, builder, &shared) == 0)
            threads.push_back(thread);
        else
            add_worker(&shared, -1);
    }
    build_until_done(&shared);
    finish(&shared);
    for (pthread_t thread : threads) pthread_join(thread, nullptr);
    return shared.built;
}

int build_photos(const std::string &folder, int folder_fd, NameSource *source, const volatile int *stop, int jobs) {
    NamesWork work(folder, folder_fd, source, false);
    return build_work(&work, stop, jobs);
}

std::unique_ptr<PassWork> names_work(const std::string &folder, int folder_fd, NameSource *source, bool fast) {
    return std::make_unique<NamesWork>(folder, folder_fd, source, fast);
}

}  // namespace imr
