// The EXIF side file: what jhead prints for a photo, kept beside its
// thumbnails.  jhead opens the file it reports on by name, so the name it
// gets is always one nobody else can swap: a private file of the temp area
// (root's own, open to nobody else, in the sticky temp area), that is the
// build's copy of the photo or a copy made here, or the descriptor of the
// photo a fast build opened.  Its report names the file it read; the side
// file names the photo's own name in the temp area there, as it always
// has.
#include "files/files.h"
#include "include/ImR.h"
#include "jobs/jobs.h"
#include "store/dirs.h"
#include "store/store.h"
#include "tools/runner.h"
#include "tools/tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

const std::string kTempArea = std::string(imr::tools::kTempArea) + "/";
constexpr unsigned kSideFileMode = 0644;  // readable by all, written by its owner only
const std::string kNameLine = "File name    : ";

// The folder's thumbnail directory, when the folder lies in its share and
// the directory is a real one.
imr::Fd store_of(const char *folder) {
    imr::Fd dir = imr::open_folder(folder);
    return dir.ok() ? imr::open_thumb_dir(dir.get()) : imr::Fd();
}

// Whether path, open as st, is a private file of the temp area: a regular
// file of this process's user there that nobody else may read.
bool private_in_temp_area(const std::string &path, const struct stat &st) {
    return path.size() > kTempArea.size() && path.compare(0, kTempArea.size(), kTempArea) == 0 &&
           path.find('/', kTempArea.size()) == std::string::npos && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0;
}

// A private copy of the regular file open on fd (as st), exactly its size,
// with its times; nothing when it cannot be made.
imr::HeldFile private_copy(int fd, const struct stat &st) {
    imr::HeldFile copy = imr::hold_temp_file(imr::tools::kOldCopy);
    if (!copy.ok() || !imr::copy_fd(fd, copy.fd(), static_cast<long long>(st.st_size))) return imr::HeldFile();
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(copy.fd(), times);
    return copy;
}

// jhead's report names the file it read (the line "File name    : PATH");
// the side file names shown there instead.
std::string named_as(std::string report, const std::string &read, const std::string &shown) {
    const std::string line = kNameLine + read + "\n";
    size_t at = report.compare(0, line.size(), line) == 0 ? 0 : report.find("\n" + line);
    if (at == std::string::npos) return report;
    if (at > 0) ++at;
    return report.replace(at, line.size(), kNameLine + shown + "\n");
}

// Puts text in place as the side file exif of thumbs_fd, written privately
// in the temp area and readable by all once it is there.
void put_side_file(int thumbs_fd, const std::string &exif, const std::string &text) {
    imr::HeldFile side = imr::hold_temp_file(imr::tools::kSideFile);
    if (side.ok() && imr::write_all(side.fd(), text.data(), text.size()))
        side.place(thumbs_fd, exif.c_str(), kSideFileMode);
}

// A photo name is one name of the folder: with a '/' its side file would
// lie outside the store.
bool one_name(const char *photo_name) { return photo_name[0] != '\0' && !std::strchr(photo_name, '/'); }

}  // namespace

// A report of a file jhead failed on (one whose EXIF it refuses, say) is no
// side file: the old one goes all the same.
void imr::write_side_file(const char *folder, const char *photo_name, const std::string &source) {
    if (!one_name(photo_name)) return;
    imr::Fd thumbs = store_of(folder);
    if (!thumbs.ok() || source.empty()) return;
    std::string report;
    bool reported = imr::run_program({imr::tools::kJhead, source}, &report) == 0;
    std::string exif = std::string(photo_name) + imr::kExifSuffix;
    unlinkat(thumbs.get(), exif.c_str(), 0);
    if (reported) put_side_file(thumbs.get(), exif, named_as(report, source, kTempArea + photo_name));
}

extern "C" IMR_EXPORT void create_exif2(const char *folder, const char *photo_name, const char *copy_path) {
    if (!folder || !photo_name || !copy_path || !one_name(photo_name)) return;
    imr::Fd copy(open(copy_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!copy.ok() || fstat(copy.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    if (private_in_temp_area(copy_path, st)) return imr::write_side_file(folder, photo_name, copy_path);
    imr::HeldFile own = private_copy(copy.get(), st);
    imr::write_side_file(folder, photo_name, own.name());
}

extern "C" IMR_EXPORT void create_exif(const char *folder, const char *photo_name) {
    if (!folder || !photo_name || !one_name(photo_name)) return;
    std::string root;
    long long size = 0;
    imr::Fd dir = imr::open_folder(folder, &root);
    imr::Fd photo = dir.ok() ? imr::open_photo(dir.get(), photo_name, root, &size) : imr::Fd();
    struct stat st;
    if (!photo.ok() || fstat(photo.get(), &st) != 0) return;
    imr::HeldFile own = private_copy(photo.get(), st);
    imr::write_side_file(folder, photo_name, own.name());
}

extern "C" IMR_EXPORT void remove_exif(char *photo_path) {
    if (!photo_path) return;
    std::string path(photo_path);
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return;
    imr::Fd thumbs = store_of(path.substr(0, slash).c_str());
    if (thumbs.ok()) unlinkat(thumbs.get(), (path.substr(slash + 1) + imr::kExifSuffix).c_str(), 0);
}
