// The JPEG thumbnail engine: jhead for the size, a djpeg pre-scale for large
// photos, convert for the thumbnail, then the turn upright.
#include "files/files.h"
#include "include/ImR.h"
#include "engines/engine.h"
#include "engines/fit.h"
#include "store/store.h"
#include "tools/quoting.h"
#include "tools/shell_line.h"
#include "tools/tools.h"

#include <cstdio>

namespace {

namespace tools = imr::tools;

// How often the compared side halves while above twice the size (at most 5).
int scale_count(int compared, int size) {
    int k = 0;
    while (k < 5 && compared > 2 * size) {
        compared /= 2;
        ++k;
    }
    return k;
}

// djpeg's pre-scale for each halving count (none for 0)
constexpr char kPreScale[][4] = {"", "1/2", "1/4", "1/8", "1/8", "1/8"};

// convert's thumbnail of input (the source, or "-" for djpeg's pre-scaled
// output) at dst, JPEG whatever dst's name.
imr::ShellLine convert_command(int mode, imr::FitSide side, int size, const imr::ShellWord &input,
                               const imr::ShellWord &dst) {
    imr::ShellLine line{tools::kConvert, "-thumbnail", imr::thumbnail_geometry(side, size), "-quality",
                        tools::kJpegQuality};
    if (mode == imr::kFitShorter) line.add({"-compress", "JPEG"});
    return line.add({input, imr::jpeg_output(dst), imr::kToolOutputDropped});
}

imr::ShellLine thumbnail_command(int mode, int k, imr::FitSide side, int size, const imr::ShellWord &src,
                                 const imr::ShellWord &dst) {
    if (k == 0) return convert_command(mode, side, size, src, dst);
    imr::ShellLine line{tools::kDjpeg, "-scale", kPreScale[k], src, "|"};
    return line.add(convert_command(mode, side, size, "-", dst));
}

// Makes the thumbnail (or the copy of a small image) at dst, fitting the
// shorter side (mode kFitShorter) or the longer; false, with *failure set,
// when it cannot.
bool make_thumbnail(int mode, const char *src, const char *dst, int size, imr::BuildFailure *failure) {
    imr::ShellWord esc_src = imr::quoted_path(src), esc_dst = imr::quoted_path(dst);
    imr::Size image;
    if (!imr::probe(
            [&](const imr::ShellWord &file) {
                return imr::ShellLine{tools::kJhead, esc_src, ">", file};
            },
            &image, failure))
        return false;
    imr::FitSide side = imr::fit_side(image.width, image.height, mode);
    int k = scale_count(side.compared, size);
    *failure = imr::BuildFailure::kCreate;
    if (k == 0 && size >= side.compared) return imr::copy_file(src, dst);
    return imr::run_made(thumbnail_command(mode, k, side, size, esc_src, esc_dst), dst);
}

// Fitting the shorter side, the engine's start line names its placeholder;
// fitting the longer, it goes to standard output too.  Every thumbnail
// made is turned upright.
int resize_jpeg(int mode, const char *src, const char *dst, int size, int log, const char *photo) {
    imr::Frame frame{imr::placeholder_for(size),
                     mode == imr::kFitShorter ? imr::start_with_placeholder : imr::start_on_both, true};
    return imr::run_engine(frame, src, dst, size, log, photo,
                           [&](imr::BuildFailure *failure) { return make_thumbnail(mode, src, dst, size, failure); });
}

}  // namespace

extern "C" IMR_EXPORT int resize_jpeg_image_base_min(const char *src, const char *dst, int size, int log,
                                                     const char *photo) {
    return resize_jpeg(imr::kFitShorter, src, dst, size, log, photo);
}

extern "C" IMR_EXPORT int resize_jpeg_image_ex(const char *src, const char *dst, int size, int log, const char *photo) {
    return resize_jpeg(0, src, dst, size, log, photo);
}

extern "C" IMR_EXPORT int resize_jpeg_image_v2(const char *src, const char *dst, int size, int log, int mode) {
    return mode == imr::kFitShorter ? resize_jpeg_image_base_min(src, dst, size, log, nullptr)
                                    : resize_jpeg_image_ex(src, dst, size, log, nullptr);
}

extern "C" IMR_EXPORT int resize_jpeg_image(const char *src, const char *dst, int size, int log) {
    return resize_jpeg_image_ex(src, dst, size, log, nullptr);
}
