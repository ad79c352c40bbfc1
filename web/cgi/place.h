// Where a request's path leads, checked before anything is read there: the
// share the user may read, the folder or photo opened from the share's
// real directory without leaving it, and never through a link to what its
// paths cannot name (the store, hidden files).  Files are read only through
// the descriptors opened here.
#pragma once

#include <sys/stat.h>

#include <string>

#include "common/fd.h"

namespace web {

using imr::OwnedFd;

// A path in a share the user may not read gets the verdict of a share that
// is not there; the others are told only of paths in a share the user may
// read, and of what lies inside it.
enum class Verdict {
    ok,
    bad,        // not a path of a share's folder or photo
    forbidden,  // inside the share, but closed to the pages
    escapes,    // its way leaves its share's real directory (to wherever, present or not)
    missing,    // no such folder or file, or of a share the user may not read
};

// The HTTP status for a verdict.
int status_of(Verdict v);

struct Folder {
    std::string path;        // as share_path() gave it
    std::string share;       // "" for /share itself
    std::string share_real;  // the share's real directory
    OwnedFd share_fd;        // open on it: every way into the share starts here
    OwnedFd fd;
};

// Opens the folder at path (from share_path()) for user.  listed: the
// library has listed the folder for user, so user may read its share.
Verdict open_folder(const std::string &user, const std::string &path, Folder *out, bool listed = false);

struct Photo {
    Folder folder;
    std::string name;  // inside the folder
    std::string path;
    OwnedFd fd;
    struct stat st = {};
};

// Opens the regular file at path (from share_path()), in a folder of a
// share, for user.
Verdict open_photo(const std::string &user, const std::string &path, Photo *out);

// The thumbnail of 100 or 800 pixels of the photo name in the folder's
// store, a regular file that is not a link, or no descriptor.
OwnedFd open_thumbnail(const Folder &folder, const std::string &name, int size, struct stat *st);

// The photo's EXIF side file in the store, or no descriptor.
OwnedFd open_exif(const Photo &photo, struct stat *st);

}  // namespace web
