// The count-down number: how many photos of a folder still wait for
// thumbnails, in ".count_down_number.pt" ("%d", no line end).
#include "files/files.h"
#include "include/ImR.h"
#include "jobs/jobs.h"
#include "store/dirs.h"
#include "store/store.h"
#include "text/print.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The stored number of the folder dir_fd (0 when none can be read); false
// when there is no file.
bool read_count(int dir_fd, int *n) {
    FILE *f = imr::read_stream_at(dir_fd, imr::kCountFile);
    if (!f) return false;
    if (std::fscanf(f, "%d", n) != 1) *n = 0;
    std::fclose(f);
    return true;
}

// Writes n; anything planted in the count file's place (a link, a FIFO, a
// second name of another file) is left as it was.
void write_count(int dir_fd, int n) { imr::rewrite_at(dir_fd, imr::kCountFile, std::to_string(n)); }

bool waits_for_thumbnails(int dir_fd, int thumbs_fd, const char *name) {
    struct stat st;
    imr::PhotoKind kind = imr::walked_kind(name);
    if (kind == imr::PhotoKind::kNone || fstatat(dir_fd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
    if (!imr::thumb_names_fit(name, kind)) return false;
    return !imr::thumb_current(thumbs_fd, imr::kSmallThumb + imr::thumb_name(name, kind), st);
}

}  // namespace

extern "C" IMR_EXPORT int ImR_Scan_New_Photo(const char *folder) {
    if (!folder) return -1;
    imr::Fd fd = imr::open_folder(folder);
    DIR *dir = imr::dir_stream(fd.get());
    if (!dir) {
        imr::print_errno("scan_new_photo");
        return -1;
    }
    int count = 0;
    if (read_count(fd.get(), &count)) {
        closedir(dir);
        return count;
    }
    imr::Fd thumbs = imr::open_thumb_dir(fd.get());
    while (struct dirent *entry = readdir(dir)) count += waits_for_thumbnails(fd.get(), thumbs.get(), entry->d_name);
    closedir(dir);
    if (count > 0) write_count(fd.get(), count);
    return count;
}

extern "C" IMR_EXPORT int ImR_Check_Count_Down_Number(const char *folder) {
    if (!folder) return -1;
    int n = 0;
    imr::Fd dir = imr::open_folder(folder);
    if (!dir.ok() || !read_count(dir.get(), &n)) return -1;
    return n > 0 ? n : -1;
}

// The number in an open count file, read from its start; 0 when it holds
// none.
int count_in(int fd) {
    char text[32] = "";
    ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n > 0) text[n] = '\0';
    return static_cast<int>(std::strtol(text, nullptr, 10));
}

// Several builders lower the number at once: each read and rewrite is done
// under an exclusive lock of the file, so no decrement is lost.  A builder
// that finds the file gone (the last one removed it) finds nothing left.
int imr::lower_count_at(int dir_fd) {
    imr::Fd fd(openat(dir_fd, imr::kCountFile, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.ok() || flock(fd.get(), LOCK_EX) != 0) return 0;
    // no name left (the builder that lowered it to none removed it while
    // this one waited), or no count file of its own: nothing is rewritten
    if (!imr::single_file(fd.get())) return 0;
    int n = count_in(fd.get());
    if (n <= 1) {
        unlinkat(dir_fd, imr::kCountFile, 0);
        return 0;
    }
    std::string text = std::to_string(n - 1);
    if (ftruncate(fd.get(), 0) == 0) imr::write_all(fd.get(), text.data(), text.size());
    return n - 1;
}

extern "C" IMR_EXPORT int update_count_down_number(const char *folder) {
    if (!folder) return 0;
    imr::Fd dir = imr::open_folder(folder);
    return dir.ok() ? imr::lower_count_at(dir.get()) : 0;
}
