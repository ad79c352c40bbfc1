// The GIF thumbnail engine: giflib for the logical screen size, gifinter
// piped into gifrsize for the resized GIF.
#include "files/files.h"
#include "include/ImR.h"
#include "engines/engine.h"
#include "engines/fit.h"
#include "store/store.h"
#include "tools/shell_line.h"
#include "tools/tools.h"

#include <gif_lib.h>

#include <climits>
#include <cmath>
#include <memory>

namespace {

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

ScaledSize scaled_size(int mode, int size, int w, int h) {
    if (imr::fit_side(w, h, mode).fix_width) return {size, scaled_side(size, w, h)};
    return {scaled_side(size, h, w), size};
}

struct GifCloser {
    void operator()(GifFileType *gif) const {
        int error;
        DGifCloseFile(gif, &error);
    }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

void resize_command(const char *src, const char *dst, ScaledSize scaled, const char *placeholder) {
    imr::ShellLine command{imr::tools::kGifinter, "-s", imr::quoted_path(src), "|"};
    command.add({imr::tools::kGifrsize, "-S", scaled.width, scaled.height, ">", imr::quoted_path(dst)});
    if (!imr::run_made(command, dst)) imr::put_placeholder(placeholder, dst);
}

// The GIF unchanged when smaller than size on both sides, else resized; a
// copy or resize that fails leaves the placeholder and is no failure.  Only
// a file that giflib cannot open is one.
bool make_thumbnail(int mode, const char *src, const char *dst, int size, const char *placeholder,
                    imr::BuildFailure *failure) {
    int error;
    GifHandle gif(DGifOpenFileName(src, &error));
    *failure = imr::BuildFailure::kFormat;
    if (!gif) return false;
    int w = gif->SWidth, h = gif->SHeight;
    if (w < size && h < size) {
        gif.reset();
        if (!imr::copy_file(src, dst)) imr::put_placeholder(placeholder, dst);
    } else {
        resize_command(src, dst, scaled_size(mode, size, w, h), placeholder);
    }
    return true;
}

// Fitting the longer side, the placeholder is the small one whatever the
// size.
int resize_gif(int mode, const char *src, const char *dst, int size, int log, const char *photo) {
    imr::Frame frame{imr::placeholder_for(mode == imr::kFitShorter ? size : IMR_SMALL_SIZE), imr::start_silently,
                     false};
    return imr::run_engine(frame, src, dst, size, log, photo, [&](imr::BuildFailure *failure) {
        return make_thumbnail(mode, src, dst, size, frame.placeholder, failure);
    });
}

}  // namespace

extern "C" IMR_EXPORT int resize_gif_image_ex(const char *src, const char *dst, int size, int log, const char *,
                                              const char *photo) {
    return resize_gif(0, src, dst, size, log, photo);
}

extern "C" IMR_EXPORT int resize_gif_image_base_min(const char *src, const char *dst, int size, int log, const char *,
                                                    const char *photo) {
    return resize_gif(imr::kFitShorter, src, dst, size, log, photo);
}

extern "C" IMR_EXPORT int resize_gif_image_v2(const char *src, const char *dst, int size, int log, const char *folder,
                                              int mode) {
    return mode == imr::kFitShorter ? resize_gif_image_base_min(src, dst, size, log, folder, nullptr)
                                    : resize_gif_image_ex(src, dst, size, log, folder, nullptr);
}

extern "C" IMR_EXPORT int resize_gif_image(const char *src, const char *dst, int size, int log, const char *folder) {
    return resize_gif_image_ex(src, dst, size, log, folder, nullptr);
}
