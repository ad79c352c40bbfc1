// The directories of the thumbnail store as root may use them among
// users: a folder only inside its share, its ".@__thumb" never through a
// link, and everything below them reached through directory descriptors.
#pragma once

#include "files/fd.h"
#include "store/layout.h"

#include <string>
#include <utility>

namespace imr {

// folder opened as a directory when its real path lies inside its share;
// an invalid Fd otherwise (errno EXDEV for a folder that leads out).  The
// share's real directory goes to *root when asked.
Fd open_folder(const std::string &folder, std::string *root = nullptr);

// A private file (mode 0600, open to its owner alone from the moment it is
// made), held under an exclusive lock while the object lives: the temp
// area's sweep takes only files nobody holds.  The file goes with the
// object unless place() has put it in place.  The name is "" when none
// could be made.
class HeldFile {
  public:
    HeldFile() = default;
    HeldFile(std::string name, Fd lock) : name_(std::move(name)), lock_(std::move(lock)) {}
    HeldFile(HeldFile &&other) noexcept : name_(std::exchange(other.name_, {})), lock_(std::move(other.lock_)) {}
    HeldFile &operator=(HeldFile &&other) noexcept;
    ~HeldFile();

    const std::string &name() const { return name_; }
    int fd() const { return lock_.get(); }  // open for reading and writing
    bool ok() const { return lock_.ok(); }

    // Renames the file (as it is now at its name: a tool may have written a
    // new one there, never a link) to name in dir_fd, and only then gives it
    // mode, so that it is open to no one else before it is in place.  A file
    // without data is no finished file and stays out.  False when nothing
    // was put in place or its mode could not be set.
    bool place(int dir_fd, const char *name, unsigned mode);

  private:
    std::string name_;
    Fd lock_;
};

// A held file of a name made from a template ending in six X.
HeldFile hold_temp_file(const char *templ);

// A held file of exactly name, made afresh (nothing at the name is reused
// or followed).
HeldFile hold_new_file(const std::string &name);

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
