// check_thumb: both thumbnails of one photo, built from a private copy in
// the temp area and renamed into the folder's thumbnail directory.  The
// fast passes build the same way either size alone or, for a JPEG, both
// from one read of it; their JPEG tools read the photo through the
// descriptor opened and checked here, without a copy.
//
// The folder, its thumbnail directory and the photo are each opened once
// and used through their descriptors: the folder only when it lies inside
// its share, ".@__thumb" never through a link, the photo only when it is a
// regular file inside the share.  Everything of the photo in the temp area
// is private (mode 0600) from its first byte, and a thumbnail is made
// readable by all only once it has been renamed into place; only a
// complete picture is: a failed or cut short step leaves the previous
// thumbnail where it was.
#include "engines/jpeg_thumbnails.h"
#include "files/files.h"
#include "include/ImR.h"
#include "jobs/jobs.h"
#include "store/dirs.h"
#include "store/store.h"
#include "text/print.h"
#include "tools/runner.h"
#include "tools/tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

using imr::PhotoOutcome;
using imr::ThumbPart;

constexpr const char *kLimitPlaceholder = imr::tools::kPlaceholder100;
constexpr off_t kPhotoLimit = 0x2000000;  // JPEG, GIF
constexpr off_t kBmpLimit = 0x4000000;
constexpr mode_t kThumbMode = 0644;  // readable by all, written by its owner only

// Which thumbnails a build makes and how: check_thumb's both sizes, one
// engine run a size, or the fast passes' (fast) one read of the JPEG for
// the sizes of part.  log: whether a failed s800 of ThumbPart::kLarge gets
// an event.
struct Plan {
    ThumbPart part;
    bool fast;
    bool log;
};

constexpr Plan kExact = {ThumbPart::kBoth, false, true};

// One photo's build: where it is, what it is called there and in the store.
struct Build {
    imr::Fd dir, thumbs;
    std::string root;  // the real directory of the folder's share
    std::string folder, name, photo, s100, s800;
    Plan plan = kExact;
};

// Whether the temp area's volume can take a thumbnail's worth of writes:
// a step that failed on a volume without room is the volume's failure,
// not the photo's, and gets no placeholder that would count as current.
bool room_to_write() {
    constexpr off_t kRoom = 1 << 20;
    imr::HeldFile probe = imr::hold_temp_file(imr::tools::kNewThumb);
    return probe.ok() && posix_fallocate(probe.fd(), 0, kRoom) == 0;
}

// Moves a finished picture into the store under name, readable by all
// from then on; an empty one (a step that failed on a full volume) is not
// a picture and stays out.
bool install(const Build &b, imr::HeldFile &out, const std::string &name) {
    return out.place(b.thumbs.get(), name.c_str(), kThumbMode);
}

// The engine that makes one thumbnail of the copy at src into dst.
using Engine = int (*)(const char *src, const char *dst, int size, int log, const char *folder, const char *photo);

int jpeg_engine(const char *src, const char *dst, int size, int log, const char *, const char *photo) {
    return resize_jpeg_image_ex(src, dst, size, log, photo);
}

// The fast passes' JPEG engine for a single size.
int jpeg_target(const char *src, const char *dst, int size, int log, const char *, const char *photo) {
    const imr::ThumbnailTarget target = {size, dst};
    return imr::resize_jpeg_thumbnails(src, &target, 1, log, photo);
}

// What an engine's result (0, or -1 when it put its placeholder) makes of
// the photo.
PhotoOutcome engine_outcome(int result) { return result >= 0 ? PhotoOutcome::kBuilt : PhotoOutcome::kPlaceholder; }

PhotoOutcome placed_as(bool placed, PhotoOutcome outcome) { return placed ? outcome : PhotoOutcome::kNotPlaced; }

// s100 then s800 from src, each into a fresh temp name renamed into place.
// The s800 call logs only when the s100 one succeeded, so a photo that
// cannot be read yields one event.  The s100 engine's outcome, or
// kNotPlaced when a thumbnail could not be put in place (nothing is, for a
// size that failed on a volume without room).
PhotoOutcome build_sizes(Engine engine, const std::string &src, const Build &b) {
    imr::HeldFile small = imr::hold_temp_file(imr::tools::kNewThumb);
    PhotoOutcome outcome =
        engine_outcome(engine(src.c_str(), small.name().c_str(), IMR_SMALL_SIZE, 1, b.folder.c_str(), b.photo.c_str()));
    bool built = outcome == PhotoOutcome::kBuilt;
    if (!built && !room_to_write()) return PhotoOutcome::kNotPlaced;
    bool placed = install(b, small, b.s100);
    imr::HeldFile large = imr::hold_temp_file(imr::tools::kNewThumb);
    int r800 =
        engine(src.c_str(), large.name().c_str(), IMR_LARGE_SIZE, built ? 1 : 0, b.folder.c_str(), b.photo.c_str());
    if (r800 < 0 && !room_to_write()) return PhotoOutcome::kNotPlaced;
    return placed_as(install(b, large, b.s800) && placed, outcome);
}

// The one thumbnail of a single-size plan from src, into a fresh temp name
// renamed into place.
PhotoOutcome build_size(Engine engine, const std::string &src, const Build &b) {
    bool small = b.plan.part == ThumbPart::kSmall;
    imr::HeldFile out = imr::hold_temp_file(imr::tools::kNewThumb);
    PhotoOutcome outcome =
        engine_outcome(engine(src.c_str(), out.name().c_str(), small ? IMR_SMALL_SIZE : IMR_LARGE_SIZE,
                              small || b.plan.log, b.folder.c_str(), b.photo.c_str()));
    if (outcome != PhotoOutcome::kBuilt && !room_to_write()) return PhotoOutcome::kNotPlaced;
    return placed_as(install(b, out, small ? b.s100 : b.s800), outcome);
}

// Both thumbnails of a JPEG from one read of it, largest first; the s100
// goes into place first, as with the exact engine.
PhotoOutcome build_joint(const std::string &src, const Build &b) {
    imr::HeldFile small = imr::hold_temp_file(imr::tools::kNewThumb);
    imr::HeldFile large = imr::hold_temp_file(imr::tools::kNewThumb);
    const imr::ThumbnailTarget targets[] = {{IMR_LARGE_SIZE, large.name().c_str()},
                                            {IMR_SMALL_SIZE, small.name().c_str()}};
    PhotoOutcome outcome = engine_outcome(
        imr::resize_jpeg_thumbnails(src.c_str(), targets, static_cast<int>(std::size(targets)), 1, b.photo.c_str()));
    if (outcome != PhotoOutcome::kBuilt && !room_to_write()) return PhotoOutcome::kNotPlaced;
    bool placed = install(b, small, b.s100);
    return placed_as(install(b, large, b.s800) && placed, outcome);
}

// A JPEG's thumbnails as its plan asks.
PhotoOutcome jpeg_sizes(const std::string &src, const Build &b) {
    if (!b.plan.fast) return build_sizes(jpeg_engine, src, b);
    return b.plan.part == ThumbPart::kBoth ? build_joint(src, b) : build_size(jpeg_target, src, b);
}

// Both thumbnails are copies of one picture: the size-limit placeholder,
// or the engines' placeholders for a photo that cannot be read.
bool place_both(const Build &b, const char *small, const char *large) {
    bool placed = true;
    for (const auto &[picture, thumb] : {std::pair{small, &b.s100}, std::pair{large, &b.s800}}) {
        imr::HeldFile out = imr::hold_temp_file(imr::tools::kNewThumb);
        placed = out.ok() && imr::copy_file(picture, out.name().c_str()) && install(b, out, *thumb) && placed;
    }
    return placed;
}

// A photo the build may not or cannot read gets the placeholders and one
// event.
PhotoOutcome refuse(const Build &b) {
    imr::log_failure(imr::BuildFailure::kOpen, b.photo.c_str());
    return placed_as(place_both(b, imr::placeholder_for(IMR_SMALL_SIZE), imr::placeholder_for(IMR_LARGE_SIZE)),
                     PhotoOutcome::kRefused);
}

// The side file is kept only beside thumbnails the engine made; it goes
// with the s100, which a plan of the s800 alone leaves as it is.
PhotoOutcome build_jpeg(const Build &b, const std::string &old) {
    if (b.plan.part == ThumbPart::kLarge) return jpeg_sizes(old, b);
    imr::write_side_file(b.folder.c_str(), b.name.c_str(), old);
    PhotoOutcome outcome = jpeg_sizes(old, b);
    if (outcome != PhotoOutcome::kBuilt) {
        std::vector<char> photo(b.photo.begin(), b.photo.end());
        photo.push_back('\0');
        remove_exif(photo.data());
    }
    return outcome;
}

PhotoOutcome build_gif(const Build &b, const std::string &old) {
    return b.plan.part == ThumbPart::kBoth ? build_sizes(resize_gif_image_ex, old, b)
                                           : build_size(resize_gif_image_ex, old, b);
}

PhotoOutcome build_bmp(const Build &b, const std::string &old) {
    imr::HeldFile bmp = imr::hold_temp_file(imr::tools::kBmpJpeg);
    // cjpeg's status is not looked at: a JPEG it could not make fails the
    // engine's probe, which puts the placeholders in place
    imr::run_program(
        {imr::tools::kCjpeg, "-quality", std::to_string(imr::tools::kBmpJpegQuality), "-outfile", bmp.name(), old});
    return jpeg_sizes(bmp.name(), b);
}

// How each kind of photo is built from its private copy.
constexpr struct {
    imr::PhotoKind kind;
    PhotoOutcome (*build)(const Build &b, const std::string &old);
} kBuilders[] = {
    {imr::PhotoKind::kJpeg, build_jpeg},
    {imr::PhotoKind::kGif, build_gif},
    {imr::PhotoKind::kBmp, build_bmp},
};

PhotoOutcome build_kind(const Build &b, imr::PhotoKind kind, const std::string &old) {
    for (const auto &builder : kBuilders)
        if (builder.kind == kind) return builder.build(b, old);
    return PhotoOutcome::kNotPhoto;
}

// Both thumbnails are the size limit's placeholder.
PhotoOutcome too_large(const Build &b) {
    return placed_as(place_both(b, kLimitPlaceholder, kLimitPlaceholder), PhotoOutcome::kTooLarge);
}

// Builds from a private copy of the photo (a fast JPEG build from the
// photo itself), a regular file inside its share, exactly the size it had
// when opened, which is within limit (whatever had the name when it was
// looked at).  A photo that is none of this, or reads other than its size,
// is refused; a copy the volume had no room for is not.
PhotoOutcome build_from_copy(const Build &b, imr::PhotoKind kind, off_t limit) {
    long long size = 0;
    imr::Fd in = imr::open_photo(b.dir.get(), b.name.c_str(), b.root, &size);
    if (!in.ok()) return refuse(b);
    if (size > limit) return too_large(b);
    if (b.plan.fast && kind == imr::PhotoKind::kJpeg) {
        // its tools read the file checked here, whatever becomes of its name
        imr::FileForTools photo(in.get(), size);
        if (photo.ok()) return build_jpeg(b, photo.path());
    }
    imr::HeldFile old = imr::hold_temp_file(imr::tools::kOldCopy);
    if (old.ok() && imr::copy_fd(in.get(), old.fd(), size)) return build_kind(b, kind, old.name());
    return room_to_write() ? refuse(b) : PhotoOutcome::kNotPlaced;
}

// Opens the folder and its store for the photo; false when the photo is
// not there to build.
bool open_build(const char *folder, const char *photo_name, Build *b, struct stat *photo) {
    b->folder = folder;
    b->name = photo_name;
    b->photo = imr::join(folder, photo_name);
    b->dir = imr::open_folder(folder, &b->root);
    if (!b->dir.ok() || fstatat(b->dir.get(), photo_name, photo, 0) != 0) return false;
    b->thumbs = imr::open_thumb_dir(b->dir.get());
    return true;
}

PhotoOutcome build(const Build &b, imr::PhotoKind kind, const struct stat &photo) {
    if (!b.thumbs.ok()) return PhotoOutcome::kNoStore;
    if (b.s100.size() > NAME_MAX) {
        imr::log_failure(imr::BuildFailure::kNameTooLong, b.photo.c_str());
        return PhotoOutcome::kNameTooLong;
    }
    off_t limit = kind == imr::PhotoKind::kBmp ? kBmpLimit : kPhotoLimit;
    return photo.st_size <= limit ? build_from_copy(b, kind, limit) : too_large(b);
}

// Which of the plan's thumbnails are current: a photo with both current is
// left alone; one of the s100 alone says "creating thumb" when it is built
// at all, even if its s100 is current and only the s800 is left to build.
PhotoOutcome build_photo(const char *folder, const char *thumb_name, const char *photo_name, const Plan &plan) {
    // with a '/' the names would reach through a link in the store
    if (std::strchr(thumb_name, '/')) return PhotoOutcome::kNotOneName;
    Build b;
    struct stat photo;
    if (!open_build(folder, photo_name, &b, &photo)) return PhotoOutcome::kMissing;
    b.s100 = std::string(imr::kSmallThumb) + thumb_name;
    b.s800 = std::string(imr::kLargeThumb) + thumb_name;
    b.plan = plan;
    bool small = imr::thumb_current(b.thumbs.get(), b.s100, photo);
    bool large = imr::thumb_current(b.thumbs.get(), b.s800, photo);
    if (plan.part == ThumbPart::kLarge ? large : small && large) return PhotoOutcome::kCurrent;
    if (plan.part != ThumbPart::kLarge) imr::print(imr::Stream::kOut, "\tcreating thumb %s\n", b.photo.c_str());
    if (plan.part == ThumbPart::kSmall && small) return PhotoOutcome::kCurrent;
    imr::PhotoKind kind = imr::photo_kind(photo_name);
    return kind == imr::PhotoKind::kNone ? PhotoOutcome::kNotPhoto : build(b, kind, photo);
}

// What the callers see of each outcome, in the order of PhotoOutcome:
// check_thumb's result (1 when both thumbnails were written, placeholders
// included) and the line the build ends with, if any.
struct Seen {
    PhotoOutcome outcome;
    int result;
    const char *line;
};

constexpr Seen kSeen[] = {
    {PhotoOutcome::kMissing, -1, "Original photo file does not exist!!\n"},
    {PhotoOutcome::kCurrent, IMR_THUMB_CURRENT, nullptr},
    {PhotoOutcome::kNotPhoto, -1, "file extension not supported"},
    {PhotoOutcome::kNoStore, -1, nullptr},
    {PhotoOutcome::kNotOneName, -1, nullptr},
    {PhotoOutcome::kNameTooLong, -1, nullptr},
    {PhotoOutcome::kBuilt, IMR_THUMB_BUILT, nullptr},
    {PhotoOutcome::kPlaceholder, IMR_THUMB_BUILT, nullptr},
    {PhotoOutcome::kTooLarge, IMR_THUMB_BUILT, nullptr},
    {PhotoOutcome::kRefused, IMR_THUMB_BUILT, nullptr},
    {PhotoOutcome::kNotPlaced, -1, nullptr},
};

constexpr bool every_outcome_in_order() {
    for (size_t i = 0; i < std::size(kSeen); ++i)
        if (static_cast<size_t>(kSeen[i].outcome) != i) return false;
    return std::size(kSeen) == static_cast<size_t>(PhotoOutcome::kNotPlaced) + 1;
}
static_assert(every_outcome_in_order(), "a row of kSeen for each PhotoOutcome, in its order");

const Seen &seen(PhotoOutcome outcome) { return kSeen[static_cast<size_t>(outcome)]; }

PhotoOutcome planned(const char *folder, const char *thumb_name, const char *photo_name, const Plan &plan) {
    PhotoOutcome outcome = build_photo(folder, thumb_name, photo_name, plan);
    if (const char *line = seen(outcome).line) imr::print(imr::Stream::kOut, "%s", line);
    return outcome;
}

}  // namespace

imr::PhotoOutcome imr::check_photo(const char *folder, const char *thumb_name, const char *photo_name) {
    return planned(folder, thumb_name, photo_name, kExact);
}

imr::PhotoOutcome imr::build_thumbs(const char *folder, const char *thumb_name, const char *photo_name, ThumbPart part,
                                    bool log_large) {
    return planned(folder, thumb_name, photo_name, Plan{part, true, log_large});
}

int imr::thumb_result(PhotoOutcome outcome) { return seen(outcome).result; }

bool imr::wrote_thumbnails(PhotoOutcome outcome) { return thumb_result(outcome) == 1; }

extern "C" IMR_EXPORT int check_thumb(const char *folder, const char *thumb_name, const char *photo_name) {
    if (!folder || !thumb_name || !photo_name) return -1;
    return imr::thumb_result(imr::check_photo(folder, thumb_name, photo_name));
}
