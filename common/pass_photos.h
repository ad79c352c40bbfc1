// What a folder pass did to each photo, told by the library's photo rules,
// and how many photos a pass builds at once.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

namespace imr {

// The cores online, at least 1: how many photos a pass builds at once
// unless told otherwise.
inline int cores_online() {
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return cores >= 1 && cores <= INT_MAX ? static_cast<int>(cores) : 1;
}

// True when the file holds the very bytes of one of the placeholder
// pictures that the engines leave where they could not make a thumbnail.
bool is_placeholder(const std::string &path);

// The photos a folder pass visits (regular files of the folder whose names
// do not begin with '.' and that the library takes for photos: .jpg, .gif
// or .bmp, in any case), in name order, with their thumbnails, under the
// library's names for them, as they were when it was made, to tell
// afterwards which photos the pass built.
class PassPhotos {
  public:
    explicit PassPhotos(const std::string &folder);

    struct Built {
        std::string name;  // inside the folder
        bool written;      // both thumbnails are there, one or both new
        bool failed;       // left with a placeholder picture or without thumbnails
    };
    size_t size() const { return photos_.size(); }
    // The photos whose thumbnails were written since, and those left
    // without them (a pass that ran to its end tried those and failed).
    std::vector<Built> built() const;

  private:
    struct Stamp {
        bool present = false;
        ino_t ino = 0;
        struct timespec ctime = {};
        bool operator==(const Stamp &o) const;
    };
    struct Photo {
        std::string name, s100, s800;
        Stamp before100, before800;
    };
    static Stamp stamp_of(const std::string &path);
    std::vector<Photo> photos_;
};

}  // namespace imr
