// The placeholder pictures: which one stands in for a thumbnail of a size,
// and whether a file is one of them.
#include "files/files.h"
#include "include/ImR.h"
#include "store/dirs.h"
#include "store/store.h"
#include "tools/tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace imr {

const char *placeholder_for(int size) {
    if (size >= IMR_LARGE_SIZE) return tools::kPlaceholder800;
    if (size > IMR_SMALL_SIZE) return tools::kPlaceholderDefault;
    return tools::kPlaceholder100;
}

void put_placeholder(const char *placeholder, const char *dst) {
    if (!copy_file(placeholder, dst)) empty_file(dst);
}

namespace {

const char *const kPlaceholders[] = {tools::kPlaceholder100, tools::kPlaceholder800, tools::kPlaceholderDefault};

// Whether the two open files are regular ones holding the same bytes.
bool same_bytes(int a, int b) {
    struct stat sa, sb;
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0 || !S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) ||
        sa.st_size != sb.st_size)
        return false;
    char x[8192], y[8192];
    for (off_t at = 0;; at += static_cast<off_t>(sizeof x)) {
        ssize_t n = pread(a, x, sizeof x, at), m = pread(b, y, sizeof y, at);
        if (n != m || n < 0) return false;
        if (n == 0) return true;
        if (!std::equal(x, x + n, y)) return false;
    }
}

}  // namespace

}  // namespace imr

extern "C" IMR_EXPORT int ImR_Is_Placeholder(int fd) {
    for (const char *picture : imr::kPlaceholders) {
        imr::Fd other(open(picture, O_RDONLY | O_CLOEXEC));
        if (other.ok() && imr::same_bytes(fd, other.get())) return 1;
    }
    return 0;
}
