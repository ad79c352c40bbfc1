// Folder passes: check_thumb for every photo of a folder, or of a page of
// it first and then of the whole folder.
#include "include/ImR.h"
#include "jobs/jobs.h"
#include "store/dirs.h"
#include "store/store.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

constexpr int kPageEntries = 18;

bool stopped(const volatile int *stop) { return stop && *stop != 0; }

// One file of the folder: its thumbnails built if it is a photo.  Returns 1
// when they were written; the count-down number is lowered then.
int photo_step(const std::string &folder, const char *name) {
    std::printf("\tChecking %s [%s]\n", name, imr::extension_or_none(name));
    imr::PhotoKind kind = imr::photo_kind(name);
    if (kind == imr::PhotoKind::kNone) return 0;
    int r = check_thumb(folder.c_str(), imr::thumb_name(name, kind).c_str(), name);
    if (r != 1) return 0;
    update_count_down_number(folder.c_str());
    return 1;
}

// Regular files not beginning with '.', links followed.
bool walked(const std::string &folder, const char *name) {
    struct stat st;
    return name[0] != '.' && stat(imr::join(folder, name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int folder_walk(const std::string &folder, DIR *dir, const volatile int *stop) {
    int count = 0;
    while (!stopped(stop)) {
        struct dirent *entry = readdir(dir);
        if (!entry) break;
        if (walked(folder, entry->d_name)) count += photo_step(folder, entry->d_name);
    }
    return count;
}

int page_phase(const ImR_Page_Content &page, const std::string &folder, const volatile int *stop) {
    int count = 0;
    if (page.entry_count < 1 || stopped(stop)) return 0;
    for (int i = 0; i < page.entry_count && i < kPageEntries; ++i) {
        const ImR_Page_Entry &entry = page.entries[i];
        if (entry.kind == 1) count += photo_step(folder, imr::field_text(entry.name, sizeof entry.name).c_str());
        if (stopped(stop)) break;
    }
    return count;
}

enum class Prepared { kReady, kHidden, kFailed };

// Readies the work directories for a pass over folder and opens it into
// *dir.  A folder whose thumbnail directory cannot be had gets one event.
Prepared prepare(const std::string &folder, int force, DIR **dir) {
    if (imr::is_hidden_folder(folder)) return Prepared::kHidden;
    if (recreate_tempdir() == IMR_TEMPDIR_FAILED) return Prepared::kFailed;
    imr::sweep_temp_area();
    if (recreate_thumbdir(folder.c_str(), force) != 0) {
        imr::log_failure(imr::Failure::kNoThumbDir, folder.c_str());
        return Prepared::kFailed;
    }
    imr::Fd fd = imr::open_folder(folder);
    *dir = fd.ok() ? fdopendir(dup(fd.get())) : nullptr;
    return *dir ? Prepared::kReady : Prepared::kFailed;
}

int pass_result(Prepared prepared) { return prepared == Prepared::kHidden ? 0 : -1; }

// A walk of the whole folder that was not stopped leaves nothing waiting.
void finish_walk(DIR *dir, const volatile int *stop) {
    if (!stopped(stop)) unlinkat(dirfd(dir), imr::kCountFile, 0);
    closedir(dir);
}

}  // namespace

extern "C" IMR_EXPORT int ImR_Generate_Thumb(const char *folder, int force) {
    if (!folder) return 0;
    std::printf("Generating Thumbnails...[%s]\n", folder);
    DIR *dir = nullptr;
    Prepared prepared = prepare(folder, force, &dir);
    if (prepared != Prepared::kReady) return pass_result(prepared);
    int count = folder_walk(folder, dir, nullptr);
    finish_walk(dir, nullptr);
    return count;
}

extern "C" IMR_EXPORT int ImR_Generate_Thumb_Page(const ImR_Page_Content *page, volatile int *stop, int force) {
    if (!page) return 0;
    std::string folder = imr::field_text(page->path, sizeof page->path);
    DIR *dir = nullptr;
    Prepared prepared = prepare(folder, force, &dir);
    if (prepared != Prepared::kReady) return pass_result(prepared);
    create_lock_file(folder.c_str(), page->page_num, page->sorttype);
    int count = page_phase(*page, folder, stop);
    count += folder_walk(folder, dir, stop);
    finish_walk(dir, stop);
    remove_lock_file(folder.c_str());
    return count;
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
        if (entry.kind != 1 || kind == imr::PhotoKind::kNone) continue;
        count += stat((folder + "/.@__thumb/s100" + imr::thumb_name(name.c_str(), kind)).c_str(), &st) != 0;
    }
    page->missing_thumbs = count;
    return count;
}
