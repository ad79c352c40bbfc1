// ImR_Resize_Image: one thumbnail of any image, by the engine its name
// calls for.
#include "engines/extension.h"
#include "engines/fit.h"
#include "include/ImR.h"

extern "C" IMR_EXPORT int ImR_Resize_Image(const char *src, const char *dst, int size, int log, int mode) {
    if (!src || !dst) return -1;
    if (mode == imr::kFitSquare) return resize_other_image_v2(src, dst, size, log, mode);
    if (imr::extension_in(src, {"jpg", "jpeg"})) return resize_jpeg_image_v2(src, dst, size, log, mode);
    if (imr::extension_in(src, {"gif"})) return resize_gif_image_v2(src, dst, size, log, nullptr, mode);
    return resize_other_image_v2(src, dst, size, log, mode);
}
