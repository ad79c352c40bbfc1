// The GIF thumbnail engine: giflib for the logical screen size, gifinter
// piped into gifrsize for the resized GIF.
#include "include/ImR.h"
#include "store/store.h"
#include "text/format.h"
#include "tools/quoting.h"
#include "tools/runner.h"
#include "tools/tools.h"

#include <gif_lib.h>

#include <climits>
#include <cmath>
#include <memory>

namespace {

enum class Fit { kShorter, kLonger };

struct ScaledSize {
    int width;
    int height;
};

// S / (a / b) in extended precision, truncated toward zero.  A screen side
// of 0 leaves the quotient undefined: the side then takes S, as for a
// square image.  Values beyond int's range are clamped.
int scaled_side(int size, int a, int b) {
    if (a == 0 || b == 0) return size;
    long double value = static_cast<long double>(size) / (static_cast<long double>(a) / static_cast<long double>(b));
    value = std::trunc(value);
    if (value >= static_cast<long double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<long double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

ScaledSize scaled_size(Fit fit, int size, int w, int h) {
    bool landscape = w > h;
    bool fix_width = fit == Fit::kLonger ? landscape : !landscape;
    if (fix_width) return {size, scaled_side(size, w, h)};
    return {scaled_side(size, h, w), size};
}

struct GifCloser {
    void operator()(GifFileType *gif) const {
        int error;
        DGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// The placeholder where the thumbnail should be, or nothing when even that
// cannot be written.
void place(const char *placeholder, const char *dst) {
    if (!imr::copy_file(placeholder, dst)) imr::empty_file(dst);
}

void resize_command(const char *src, const char *dst, ScaledSize scaled, const char *placeholder) {
    std::string command = imr::format("%s -s %s | %s -S %d %d > %s", imr::tools::kGifinter, imr::shell_arg(src).c_str(),
                                      imr::tools::kGifrsize, scaled.width, scaled.height, imr::shell_arg(dst).c_str());
    if (imr::run_shell(command) != 0 || !imr::holds_data(dst)) place(placeholder, dst);
}

int resize_gif(Fit fit, const char *src, const char *dst, int size, int log, const char *photo) {
    if (!src || !dst) return -1;
    const char *placeholder = fit == Fit::kShorter ? imr::placeholder_for(size) : imr::placeholder_for(100);
    const char *owner = photo ? photo : src;
    int error;
    GifHandle gif(DGifOpenFileName(src, &error));
    if (!gif) return imr::fail_thumbnail(imr::Failure::kFormat, placeholder, dst, log, owner);
    int w = gif->SWidth, h = gif->SHeight;
    if (w < size && h < size) {
        gif.reset();
        if (!imr::copy_file(src, dst)) place(placeholder, dst);
    } else {
        resize_command(src, dst, scaled_size(fit, size, w, h), placeholder);
    }
    change_thumb_time(owner, dst);
    return 0;
}

}  // namespace

extern "C" IMR_EXPORT int resize_gif_image_ex(const char *src, const char *dst, int size, int log, const char *,
                                              const char *photo) {
    return resize_gif(Fit::kLonger, src, dst, size, log, photo);
}

extern "C" IMR_EXPORT int resize_gif_image_base_min(const char *src, const char *dst, int size, int log,
                                                    const char *, const char *photo) {
    return resize_gif(Fit::kShorter, src, dst, size, log, photo);
}

extern "C" IMR_EXPORT int resize_gif_image_v2(const char *src, const char *dst, int size, int log, const char *folder,
                                              int mode) {
    return mode == 1 ? resize_gif_image_base_min(src, dst, size, log, folder, nullptr)
                     : resize_gif_image_ex(src, dst, size, log, folder, nullptr);
}

extern "C" IMR_EXPORT int resize_gif_image(const char *src, const char *dst, int size, int log, const char *folder) {
    return resize_gif_image_ex(src, dst, size, log, folder, nullptr);
}
