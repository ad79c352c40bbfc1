#include "engines/jpeg_thumbnails.h"

#include "include/ImR.h"

namespace imr {

int resize_jpeg_thumbnails(const char *src, const ThumbnailTarget *targets, int count, int log, const char *photo) {
    int result = 0;
    for (int i = 0; i < count; ++i) {
        // one event for a photo that cannot be read
        if (resize_jpeg_image_ex(src, targets[i].dst, targets[i].size, result == 0 ? log : 0, photo) < 0) result = -1;
    }
    return result;
}

}  // namespace imr
