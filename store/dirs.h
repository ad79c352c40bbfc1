// The directories of the thumbnail store as root may use them among
// users: a folder only inside its share, its ".@__thumb" never through a
// link, and everything below them reached through directory descriptors.
#pragma once

#include "files/fd.h"
#include "store/layout.h"

#include <string>

namespace imr {

// folder opened as a directory when its real path lies inside its share;
// an invalid Fd otherwise (errno EXDEV for a folder that leads out).  The
// share's real directory goes to *root when asked.
Fd open_folder(const std::string &folder, std::string *root = nullptr);

// A private file (mode 0600) made from a template ending in six X, held
// under an exclusive lock while the object lives: the temp area's sweep
// takes only files nobody holds.  The name is "" when none could be made.
struct HeldFile {
    std::string name;
    Fd lock;
};
HeldFile hold_temp_file(const char *templ);

// Whether some live process holds the file name in dir_fd (a link is not
// followed).
bool held(int dir_fd, const char *name);

// folder_fd's ".@__thumb", opened without following a link; invalid when
// it is missing or is no real directory.
Fd open_thumb_dir(int folder_fd);

// Opens name in dir_fd for reading, following links, when it is a regular
// file whose real path lies in root; invalid otherwise.  *size gets the
// size fstat reported.
Fd open_photo(int dir_fd, const char *name, const std::string &root, long long *size);

}  // namespace imr
