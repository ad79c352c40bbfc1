// What the programs (imr, imrd and the photo pages) share: names written as
// text, the library's own output kept off theirs, and what a folder pass
// did to each photo.  Built as a static library of its own; the image
// library has none of it.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

namespace imr {

// A name (folder, photo, path) for a line of output or of the daemon's log:
// the backslash as \\, control bytes (below 0x20, and 0x7f) as \n, \t, \r
// or \xHH, the form of the event log, and bytes outside well-formed UTF-8
// as \xHH too; everything else, well-formed UTF-8 included, unchanged.  The
// result holds no line end, and undoing the escapes gives the name's bytes.
// keep_lines leaves line ends and tabs as they are, for longer text.
std::string printable(const std::string &bytes, bool keep_lines = false);

// A JSON string.  JSON text must be Unicode while a name is just bytes:
// well-formed UTF-8 goes out as it is; quote and backslash are escaped;
// control bytes, DEL and every byte outside well-formed UTF-8 become
// \u00XX.  A reader that maps each \u00XX back to the byte XX gets the
// name's exact bytes.
std::string json_string(const std::string &bytes);

// The length of the well-formed UTF-8 sequence at s[i] (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF), 0 if none.
size_t utf8_length(const std::string &s, size_t i);

// prefix followed by the byte as two lower-case hex digits.
std::string hex_escape(const char *prefix, unsigned char byte);

// The cores online, at least 1: how many photos a pass builds at once
// unless told otherwise.
inline int cores_online() {
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return cores >= 1 && cores <= INT_MAX ? static_cast<int>(cores) : 1;
}

// Points fd at /dev/null until destroyed; real() is where it pointed.  The
// library and the tools it runs print names raw, so their output is kept
// off the lines a person reads.
class Muted {
  public:
    explicit Muted(int fd);
    ~Muted();
    Muted(const Muted &) = delete;
    Muted &operator=(const Muted &) = delete;
    int real() const { return saved_ >= 0 ? saved_ : fd_; }

  private:
    int fd_, saved_;
};

// Writes all of text to fd, retrying after a signal; false when the rest
// cannot be written.
bool write_all(int fd, const std::string &text);

// The parts of path between its '/'s, empty ones left out.
std::vector<std::string> components(const std::string &path);

// The one spelling of an absolute folder name: no empty component, no
// trailing '/' ("/share//Photos/" is "/share/Photos").  Other names are
// kept as they are.
std::string folder_name(const std::string &folder);

// Why the image-resize daemon turns a request for folder away (not below
// /share, a component beginning with ".", no such folder, not a folder, a
// link into a hidden folder such as a thumbnail store), or null when it
// builds it.  The daemon checks it when it takes the request up, and
// imr request before it sends one.
const char *request_refusal(const std::string &folder);

// Puts a queue message built by ImR_Construct_MsgQueue_Message on the
// daemon's queue, trying again for about a second while the queue is full
// (others may keep it so).  0, or -1 with errno as ImR_Send_MsgQueue_Message
// left it: ENOENT when no daemon's queue is there (none, or not root's),
// EAGAIN when it stayed full.  The library's own line is kept off stderr.
int send_request(const char *message);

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
