// Leftovers in the temp area: a builder that was killed or lost its
// volume mid-build leaves its private files behind; the next pass takes
// away those older than any live build.
#include "jobs/jobs.h"
#include "store/dirs.h"
#include "tools/tools.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

namespace imr {
namespace {

namespace tools = imr::tools;

// A live builder holds each of its files (its turned images too) under a
// lock from the moment it makes it; a file nobody holds that is older than
// the moment between the two is a leftover.  Any file of a builder's name
// goes after an hour, held or not.
constexpr time_t kUnheldAge = 5;
constexpr time_t kLeftoverAge = 3600;

// The names builders give their files in the temp area: a template's name
// before its six X, or a turned image's.
bool builders_name(const char *name) {
    for (const char *templ : tools::kBuilderFiles) {
        const char *prefix = std::strrchr(templ, '/') + 1;
        if (std::strncmp(name, prefix, std::strlen(prefix) - std::strlen("XXXXXX")) == 0) return true;
    }
    return std::strstr(name, tools::kTurnedMark) != nullptr;
}

bool left_over(int dir_fd, const char *name, time_t now) {
    struct stat st;
    if (!builders_name(name) || fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return false;
    time_t age = now - st.st_mtime;
    return age > kLeftoverAge || (age > kUnheldAge && !held(dir_fd, name));
}

}  // namespace

void sweep_temp_area() {
    DIR *dir = opendir(tools::kTempArea);
    if (!dir) return;
    time_t now = std::time(nullptr);
    while (const struct dirent *entry = readdir(dir))
        if (left_over(dirfd(dir), entry->d_name, now)) unlinkat(dirfd(dir), entry->d_name, 0);
    closedir(dir);
}

}  // namespace imr
