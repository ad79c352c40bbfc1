// Shared by the folder jobs: which names are photos and where their
// thumbnails lie.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>

namespace imr {

enum class PhotoKind { kNone, kJpeg, kGif, kBmp };

// The text from the last '.' of name, or "none" when it has no '.'.
const char *extension_or_none(const char *name);

// The kind of photo by extension (".JPG", ".GIF", ".BMP", any case).
PhotoKind photo_kind(const char *name);

// The kind of a name the passes build, or kNone: a hidden name (beginning
// with '.') is no photo of theirs, whatever its extension.
PhotoKind walked_kind(const char *name);

// The name the photo's thumbnails carry after s100/s800: the photo name,
// with ".JPG" behind it for a BMP photo.
std::string thumb_name(const char *name, PhotoKind kind);

// Whether "s100" and "s800" before the photo's thumbnail name still make a
// name the file system takes.
bool thumb_names_fit(const char *name, PhotoKind kind);

// Whether the thumbnail name in thumbs_fd is current for a photo of
// status photo: a regular file of the store (a link there never counts)
// holding data, made no earlier than the photo's last change.
bool thumb_current(int thumbs_fd, const std::string &name, const struct stat &photo);

// What the build of one photo's thumbnails (check_thumb) came to; kNotPlaced
// stays last.
enum class PhotoOutcome {
    kMissing,      // the folder or the photo is not there
    kCurrent,      // both thumbnails were current: nothing was written
    kNotPhoto,     // no photo extension
    kNoStore,      // the folder has no thumbnail directory to write in
    kNotOneName,   // the thumbnail name holds a '/': no single name of the store
    kNameTooLong,  // the thumbnail names do not fit (one event)
    kBuilt,        // both thumbnails made by the engines
    kPlaceholder,  // the engines could not read the copy: their placeholders (one event)
    kTooLarge,     // over the size limit: the limit placeholder as both
    kRefused,      // not a regular file inside its share: the placeholders (one event)
    kNotPlaced,    // a thumbnail could not be put in place (a volume without room)
};

// check_thumb's work on a photo of folder, with its lines printed.
PhotoOutcome check_photo(const char *folder, const char *thumb_name, const char *photo_name);

// Which of a photo's thumbnails a build of the fast passes makes.
enum class ThumbPart { kBoth, kSmall, kLarge };

// check_photo's work and lines for part of the photo's thumbnails, JPEGs
// read once for the sizes asked for.  kCurrent when the part's thumbnails
// are current; kSmall says "creating thumb" for a photo whose s800 alone is
// left to build.  A failed s800 of kLarge gets an event only with log_large.
PhotoOutcome build_thumbs(const char *folder, const char *thumb_name, const char *photo_name, ThumbPart part,
                          bool log_large);

// check_thumb's result for the outcome: 1 when both thumbnails were written
// (placeholders included), 0 when they were current, else -1.
int thumb_result(PhotoOutcome outcome);

// Whether the outcome wrote both thumbnails: the photos a pass counts.
bool wrote_thumbnails(PhotoOutcome outcome);

// The EXIF side file of photo_name in folder from what jhead reports on
// source: a build's own reading of the photo (its private copy, or the
// descriptor it opened), which nobody else can change the name of.  None
// for a photo_name that is not one name of the folder (check_thumb's
// callers give any): its side file would lie outside the store.
void write_side_file(const char *folder, const char *photo_name, const std::string &source);

// "%s/%s" of folder and name.
std::string join(const std::string &folder, const std::string &name);

// The text of a fixed-size field up to its first NUL or its end.
std::string field_text(const char *field, size_t size);

// The names a pass builds, handed out one at a time (next() is called
// under the builders' lock, wanted() outside it).
class NameSource {
  public:
    virtual ~NameSource() = default;
    virtual bool next(std::string *name) = 0;
    virtual bool wanted(const std::string &folder, const std::string &name) const = 0;
};

// One piece of a pass's work: a name, and its place where the work keeps
// more of it.
struct Piece {
    std::string name;
    size_t index = 0;
    size_t part = 0;  // which work of several handed out as one
};

// What a work hands a builder: a piece; none yet, but more once a piece
// in progress is done; or nothing more.
enum class Taken { kPiece, kLater, kNothing };

// The work of a pass, handed out one piece at a time: take() under the
// builders' lock, build() outside it (the photos it built).
class PassWork {
  public:
    virtual ~PassWork() = default;
    virtual Taken take(Piece *piece) = 0;
    virtual int build(const Piece &piece) = 0;
};

// True once the caller's stop flag (none: null) is set.  The caller may set
// it from another thread while builders read it, so every read is atomic;
// the flag keeps the plain int of the C interface.
inline bool stop_requested(const volatile int *stop) { return stop && __atomic_load_n(stop, __ATOMIC_ACQUIRE) != 0; }

// Builds the wanted names of source with up to jobs builders at once (the
// tools single-threaded when there are several), until the source is done
// or *stop is set; the photos in progress are finished.  Each photo built
// lowers the count of folder_fd, the folder opened for the pass.  The
// photos built.
int build_photos(const std::string &folder, int folder_fd, NameSource *source, const volatile int *stop, int jobs);

// The work build_photos does: the wanted names of source, each file with
// its "Checking" line, its photos built by check_thumb's way or (fast) the
// fast passes', both thumbnails of a JPEG from one read of it.
std::unique_ptr<PassWork> names_work(const std::string &folder, int folder_fd, NameSource *source, bool fast);

// Builds work with up to jobs builders at once, as build_photos does; the
// photos built.
int build_work(PassWork *work, const volatile int *stop, int jobs);

// The "Checking" line of a file a pass takes up; its kind of photo.
PhotoKind check_name(const char *name);

// 1 with the count of folder_fd lowered when the outcome wrote the photo's
// thumbnails, else 0.
int count_built(int folder_fd, PhotoOutcome outcome);

// The count and lock files of the folder opened as dir_fd, reached only
// through it: a folder moved or swapped for a link meanwhile is still the
// one the pass opened.  lower_count_at returns the number left.
int lower_count_at(int dir_fd);
void create_lock_at(int dir_fd, int page_num, int sorttype);
void remove_lock_at(int dir_fd);

// Removes the temp area's files that builders no longer alive left there
// (copies, outputs and side files over an hour old).
void sweep_temp_area();

// A folder whose last path component begins with '.'.
bool is_hidden_folder(const std::string &folder);

}  // namespace imr
