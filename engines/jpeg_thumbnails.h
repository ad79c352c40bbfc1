// Several thumbnails of one JPEG photo at once, for the folder passes of
// the library's own programs: the photo is read once for all of them.
#pragma once

namespace imr {

// One thumbnail to make: its size (the longer side fitted) and where it
// goes.
struct ThumbnailTarget {
    int size;
    const char *dst;
};

// Makes every target's thumbnail of the JPEG at src (a private copy of
// photo, or a name of the descriptor it is open on) as
// resize_jpeg_image_ex makes one, its lines naming photo: fitting the
// longer side, an unchanged copy where the photo is no larger than the
// size, upright by its EXIF orientation, with photo's time stamps; on
// failure each target gets its size's placeholder and, when log is set,
// the photo one event.
// Returns 0 when every target holds its thumbnail, -1 on failure.
int resize_jpeg_thumbnails(const char *src, const ThumbnailTarget *targets, int count, int log, const char *photo);

}  // namespace imr
