// Folder passes: check_thumb for every photo of a folder, or of a page of
// it first and then of the whole folder.
#include "include/ImR.h"
#include "jobs/jobs.h"
#include "store/dirs.h"
#include "store/store.h"
#include "text/print.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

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

extern "C" IMR_EXPORT int ImR_Generate_Thumb_Jobs(const ImR_Page_Content *page, volatile int *stop, int force, int jobs,
                                                  int parts) {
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
    if (parts & IMR_PASS_PAGE) {
        PageNames names(*page);
        count += imr::build_photos(folder, dir_fd, &names, stop, jobs);
    }
    if (parts & IMR_PASS_FOLDER) {
        FolderNames names(dir);
        count += imr::build_photos(folder, dir_fd, &names, stop, jobs);
        end_walk(dir_fd, stop);
    }
    imr::remove_lock_at(dir_fd);
    closedir(dir);
    return count;
}

extern "C" IMR_EXPORT int ImR_Generate_Thumb_Page(const ImR_Page_Content *page, volatile int *stop, int force) {
    return ImR_Generate_Thumb_Jobs(page, stop, force, 1, IMR_PASS_PAGE | IMR_PASS_FOLDER);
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
