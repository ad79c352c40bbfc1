// ImR_Resize_Image: one thumbnail of any image, by the engine its name
// calls for.
#include "engines/fit.h"
#include "include/ImR.h"

#include <strings.h>

#include <cstring>
#include <string>

namespace {

// The text after the last '.' of the file name (not of a directory).
const char *extension(const char *path) {
    const char *slash = std::strrchr(path, '/');
    const char *dot = std::strrchr(slash ? slash : path, '.');
    return dot ? dot + 1 : "";
}

bool is_any(const char *ext, std::initializer_list<const char *> names) {
    for (const char *name : names)
        if (strcasecmp(ext, name) == 0) return true;
    return false;
}

// The directory of path, as the GIF engine takes it.
std::string folder_of(const char *path) {
    const char *slash = std::strrchr(path, '/');
    if (!slash) return ".";
    return slash == path ? "/" : std::string(path, static_cast<size_t>(slash - path));
}

}  // namespace

extern "C" IMR_EXPORT int ImR_Resize_Image(const char *src, const char *dst, int size, int log, int mode) {
    if (!src || !dst) return -1;
    const char *ext = extension(src);
    if (mode == imr::kFitSquare) return resize_other_image_v2(src, dst, size, log, mode);
    if (is_any(ext, {"jpg", "jpeg"})) return resize_jpeg_image_v2(src, dst, size, log, mode);
    if (is_any(ext, {"gif"})) return resize_gif_image_v2(src, dst, size, log, folder_of(src).c_str(), mode);
    return resize_other_image_v2(src, dst, size, log, mode);
}
