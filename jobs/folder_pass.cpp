// Folder passes: check_thumb for every photo of a folder, or of a page of
// it first and then of the whole folder.  The fast pass of the library's
// own programs builds the same thumbnails sooner where they are looked at:
// the page's small thumbnails first, then its large ones, then the rest of
// the folder with both sizes of a JPEG from one read.
#include "include/ImR.h"
#include "jobs/jobs.h"
#include "store/dirs.h"
#include "store/store.h"
#include "text/print.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace {

constexpr int kPageEntries = IMR_PAGE_ENTRIES;

// Regular files not beginning with '.', links followed.
bool walked(const std::string &folder, const std::string &name) {
    struct stat st;
    return name[0] != '.' && stat(imr::join(folder, name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The page's file entries, in the page's order, names as they are.
class PageNames : public imr::NameSource {
  public:
    explicit PageNames(const ImR_Page_Content &page) : page_(page) {}
    bool next(std::string *name) override {
        while (at_ < page_.entry_count && at_ < kPageEntries) {
            const ImR_Page_Entry &entry = page_.entries[at_++];
            if (entry.kind != IMR_ENTRY_FILE) continue;
            *name = imr::field_text(entry.name, sizeof entry.name);
            return true;
        }
        return false;
    }
    bool wanted(const std::string &, const std::string &) const override { return true; }

  private:
    const ImR_Page_Content &page_;
    int at_ = 0;
};

// Every entry of the folder in the order the directory gives them; the
// regular files are built.
class FolderNames : public imr::NameSource {
  public:
    explicit FolderNames(DIR *dir) : dir_(dir) {}
    bool next(std::string *name) override {
        struct dirent *entry = readdir(dir_);
        if (!entry) return false;
        *name = entry->d_name;
        return true;
    }
    bool wanted(const std::string &folder, const std::string &name) const override { return walked(folder, name); }

  private:
    DIR *dir_;
};

using imr::PhotoOutcome;

// Whether a build of one size left the photo waiting for its other size.
bool one_size(PhotoOutcome outcome) {
    return outcome == PhotoOutcome::kBuilt || outcome == PhotoOutcome::kPlaceholder ||
           outcome == PhotoOutcome::kCurrent;
}

// A photo's outcome from those of its s100 and then its s800, as check_thumb
// would have it: the s100's, unless it was current already or the s800's
// build ended otherwise (the photo gone, refused or not put in place).
PhotoOutcome joined(PhotoOutcome small, PhotoOutcome large) {
    return small == PhotoOutcome::kCurrent || !one_size(large) ? large : small;
}

// The page's photos for the fast pass: the s100 of each first, then the
// s800 of each photo whose s100 is done and that still waits for it.
// While an s800 waits for its s100 the page has nothing to give but
// later; the builder that finishes an s100 takes the next s800.  A photo
// is built, and counted, once both are in place; a failed s800 gets an
// event only when its s100 did not fail.
class PageFirst : public imr::PassWork {
  public:
    PageFirst(const std::string &folder, int folder_fd, const ImR_Page_Content &page)
        : folder_(folder), folder_fd_(folder_fd) {
        PageNames names(page);
        for (std::string name; names.next(&name);) slots_.push_back({name, {}, PhotoOutcome::kMissing, State::kNew});
    }
    imr::Taken take(imr::Piece *piece) override {
        std::lock_guard<std::mutex> hold(lock_);
        for (auto [from, to] : {std::pair{State::kNew, State::kSmall}, std::pair{State::kSmallDone, State::kLarge}})
            for (size_t at = 0; at < slots_.size(); ++at)
                if (slots_[at].state == from) {
                    slots_[at].state = to;
                    *piece = {slots_[at].name, at, 0};
                    return imr::Taken::kPiece;
                }
        for (const Slot &slot : slots_)
            if (slot.state == State::kSmall) return imr::Taken::kLater;
        return imr::Taken::kNothing;
    }
    int build(const imr::Piece &piece) override {
        Slot &slot = slots_[piece.index];
        return slot.small_done ? build_large(slot) : build_small(slot);
    }
    // Whether the page holds name only as a photo whose build is over.
    bool done_with(const std::string &name) const {
        std::lock_guard<std::mutex> hold(lock_);
        for (const Slot &slot : slots_)
            if (slot.name == name && slot.state != State::kDone) return false;
        return true;
    }

  private:
    enum class State { kNew, kSmall, kSmallDone, kLarge, kDone };  // kSmall, kLarge: being built
    struct Slot {
        std::string name, thumb;
        PhotoOutcome small;  // of its s100: one_size() while its s800 is to build
        State state;
        bool small_done = false;  // written by its builder before the state says so
    };

    void set(Slot &slot, State state) {
        std::lock_guard<std::mutex> hold(lock_);
        slot.state = state;
    }
    int build_small(Slot &slot) {
        imr::PhotoKind kind = imr::check_name(slot.name.c_str());
        slot.small = kind == imr::PhotoKind::kNone ? PhotoOutcome::kNotPhoto : PhotoOutcome::kMissing;
        if (kind != imr::PhotoKind::kNone) {
            slot.thumb = imr::thumb_name(slot.name.c_str(), kind);
            slot.small =
                imr::build_thumbs(folder_.c_str(), slot.thumb.c_str(), slot.name.c_str(), imr::ThumbPart::kSmall, true);
        }
        slot.small_done = true;
        bool waits = one_size(slot.small);
        set(slot, waits ? State::kSmallDone : State::kDone);
        return waits || kind == imr::PhotoKind::kNone ? 0 : imr::count_built(folder_fd_, slot.small);
    }
    int build_large(Slot &slot) {
        PhotoOutcome large = imr::build_thumbs(folder_.c_str(), slot.thumb.c_str(), slot.name.c_str(),
                                               imr::ThumbPart::kLarge, slot.small != PhotoOutcome::kPlaceholder);
        set(slot, State::kDone);
        return imr::count_built(folder_fd_, joined(slot.small, large));
    }

    const std::string &folder_;
    int folder_fd_;
    std::vector<Slot> slots_;
    mutable std::mutex lock_;
};

// The folder's names for the walk after the page: a name of the page comes
// only once its photo is done there (current then), so that no photo is
// built by two builders at once.
class AfterPage : public imr::NameSource {
  public:
    AfterPage(imr::NameSource *names, const PageFirst &page) : names_(names), page_(page) {}
    bool next(std::string *name) override {
        for (auto it = held_.begin(); it != held_.end(); ++it)
            if (page_.done_with(*it)) {
                *name = *it;
                held_.erase(it);
                return true;
            }
        while (names_->next(name)) {
            if (page_.done_with(*name)) return true;
            held_.push_back(*name);
        }
        return false;
    }
    bool wanted(const std::string &folder, const std::string &name) const override {
        return names_->wanted(folder, name);
    }

  private:
    imr::NameSource *names_;
    const PageFirst &page_;
    std::vector<std::string> held_;
};

// Several works handed out as one, each piece of the first before any of
// the next; a builder finds work in the next one while the first has
// none to give until a piece in progress is done.
class InTurn : public imr::PassWork {
  public:
    explicit InTurn(std::vector<imr::PassWork *> works) : works_(std::move(works)) {}
    imr::Taken take(imr::Piece *piece) override {
        imr::Taken answer = imr::Taken::kNothing;
        for (size_t part = 0; part < works_.size(); ++part) {
            imr::Taken taken = works_[part]->take(piece);
            piece->part = part;
            if (taken == imr::Taken::kPiece) return taken;
            if (taken == imr::Taken::kLater) answer = taken;
        }
        return answer;
    }
    int build(const imr::Piece &piece) override { return works_[piece.part]->build(piece); }

  private:
    std::vector<imr::PassWork *> works_;
};

// The fast pass over the parts asked for: the page's sizes in turn, then
// the rest of the folder, with no builder waiting for another's phase.
int fast_pass(const std::string &folder, DIR *dir, const ImR_Page_Content &page, const volatile int *stop, int jobs,
              int parts) {
    const int dir_fd = dirfd(dir);
    PageFirst page_work(folder, dir_fd, page);
    FolderNames all(dir);
    AfterPage rest(&all, page_work);
    imr::NameSource *names = parts & IMR_PASS_PAGE ? static_cast<imr::NameSource *>(&rest) : &all;
    std::unique_ptr<imr::PassWork> walk = imr::names_work(folder, dir_fd, names, true);
    std::vector<imr::PassWork *> works;
    if (parts & IMR_PASS_PAGE) works.push_back(&page_work);
    if (parts & IMR_PASS_FOLDER) works.push_back(walk.get());
    InTurn work(works);
    return imr::build_work(&work, stop, jobs);
}

enum class Prepared { kReady, kHidden, kFailed };

// Readies the work directories for a pass over folder and opens it into
// *dir.  A folder whose thumbnail directory cannot be had gets one event.
Prepared prepare(const std::string &folder, int force, DIR **dir) {
    if (imr::is_hidden_folder(folder)) return Prepared::kHidden;
    if (recreate_tempdir() == IMR_TEMPDIR_FAILED) return Prepared::kFailed;
    imr::sweep_temp_area();
    if (recreate_thumbdir(folder.c_str(), force) != 0) {
        imr::log_failure(imr::BuildFailure::kNoThumbDir, folder.c_str());
        return Prepared::kFailed;
    }
    imr::Fd fd = imr::open_folder(folder);
    *dir = imr::dir_stream(fd.get());
    return *dir ? Prepared::kReady : Prepared::kFailed;
}

int pass_result(Prepared prepared) { return prepared == Prepared::kHidden ? 0 : -1; }

// A walk of the whole folder that was not stopped leaves nothing waiting.
void end_walk(int dir_fd, const volatile int *stop) {
    if (!imr::stop_requested(stop)) unlinkat(dir_fd, imr::kCountFile, 0);
}

}  // namespace

extern "C" IMR_EXPORT int ImR_Is_Walked_Photo(const char *folder, const char *name) {
    return folder && name && imr::walked_kind(name) != imr::PhotoKind::kNone && walked(folder, name);
}

extern "C" IMR_EXPORT int ImR_Generate_Thumb(const char *folder, int force) {
    if (!folder) return 0;
    imr::print(imr::Stream::kOut, "Generating Thumbnails...[%s]\n", folder);
    DIR *dir = nullptr;
    Prepared prepared = prepare(folder, force, &dir);
    if (prepared != Prepared::kReady) return pass_result(prepared);
    FolderNames names(dir);
    int count = imr::build_photos(folder, dirfd(dir), &names, nullptr, 1);
    end_walk(dirfd(dir), nullptr);
    closedir(dir);
    return count;
}

namespace {

// The parts of a page pass; fast: the fast pass.
int page_pass(const ImR_Page_Content *page, const volatile int *stop, int force, int jobs, int parts, bool fast) {
    if (!page) return 0;
    std::string folder = imr::field_text(page->path, sizeof page->path);
    DIR *dir = nullptr;
    Prepared prepared = prepare(folder, force, &dir);
    if (prepared != Prepared::kReady) return pass_result(prepared);
    // the lock and count files of the folder opened here, even if it is
    // moved or swapped for a link meanwhile
    const int dir_fd = dirfd(dir);
    imr::create_lock_at(dir_fd, page->page_num, page->sorttype);
    int count = 0;
    if (fast) {
        count = fast_pass(folder, dir, *page, stop, jobs, parts);
    } else {
        PageNames names(*page);
        if (parts & IMR_PASS_PAGE) count += imr::build_photos(folder, dir_fd, &names, stop, jobs);
        FolderNames all(dir);
        if (parts & IMR_PASS_FOLDER) count += imr::build_photos(folder, dir_fd, &all, stop, jobs);
    }
    if (parts & IMR_PASS_FOLDER) end_walk(dir_fd, stop);
    imr::remove_lock_at(dir_fd);
    closedir(dir);
    return count;
}

}  // namespace

extern "C" IMR_EXPORT int ImR_Generate_Thumb_Jobs(const ImR_Page_Content *page, volatile int *stop, int force, int jobs,
                                                  int parts) {
    return page_pass(page, stop, force, jobs, parts, true);
}

extern "C" IMR_EXPORT int ImR_Generate_Thumb_Page(const ImR_Page_Content *page, volatile int *stop, int force) {
    return page_pass(page, stop, force, 1, IMR_PASS_PAGE | IMR_PASS_FOLDER, false);
}

extern "C" IMR_EXPORT int ImR_Check_Page_Thumb(ImR_Page_Content *page) {
    if (!page) return 0;
    std::string folder = imr::field_text(page->path, sizeof page->path);
    int count = 0;
    for (int i = 0; i < page->entry_count && i < kPageEntries; ++i) {
        const ImR_Page_Entry &entry = page->entries[i];
        std::string name = imr::field_text(entry.name, sizeof entry.name);
        imr::PhotoKind kind = imr::photo_kind(name.c_str());
        struct stat st;
        if (entry.kind != IMR_ENTRY_FILE || kind == imr::PhotoKind::kNone) continue;
        std::string small =
            imr::join(folder, imr::kThumbDir) + "/" + imr::kSmallThumb + imr::thumb_name(name.c_str(), kind);
        count += stat(small.c_str(), &st) != 0;
    }
    page->missing_thumbs = count;
    return count;
}
