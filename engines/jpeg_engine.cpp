// The JPEG thumbnail engine: jhead for the size, a djpeg pre-scale for large
// photos, convert for the thumbnail, then the turn upright.  A photo whose
// profile is not sRGB gets its colours converted: convert then reads it at
// the pre-scale itself, its profile kept.
#include "files/files.h"
#include "include/ImR.h"
#include "engines/engine.h"
#include "engines/fit.h"
#include "engines/jpeg_commands.h"
#include "store/store.h"
#include "tools/quoting.h"
#include "tools/runner.h"
#include "tools/shell_line.h"
#include "tools/tools.h"

#include <cstdio>

namespace {

namespace tools = imr::tools;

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
    imr::ShellLine line{tools::kDjpeg, "-scale", imr::kPreScale[k], src, "|"};
    return line.add(convert_command(mode, side, size, "-", dst));
}

// The thumbnail of a photo whose colours are converted, without a shell.
bool run_converted(int mode, int k, imr::FitSide side, int size, const char *src, const char *dst,
                   const imr::JpegHeader &header) {
    imr::ThumbnailCommand command{src, header, k, nullptr, {{side, size, dst}}, mode == imr::kFitShorter};
    return imr::run_pipeline(imr::thumbnail_programs(command)) == 0 && imr::holds_data(dst);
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
    int k = imr::scale_count(side.compared, size);
    *failure = imr::BuildFailure::kCreate;
    if (k == 0 && size >= side.compared) return imr::copy_file(src, dst, imr::checked_size(src));
    imr::JpegHeader header;
    if (imr::read_jpeg_header(src, &header) && header.wide_gamut)
        return run_converted(mode, k, side, size, src, dst, header);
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
