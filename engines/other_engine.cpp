// The generic engine, for whatever ImageMagick reads: identify for the
// size, then an unchanged copy of a small image or convert for the
// thumbnail; and the dispatch between it and the RAW engine.
#include "files/files.h"
#include "engines/engine.h"
#include "engines/extension.h"
#include "engines/fit.h"
#include "include/ImR.h"
#include "store/store.h"
#include "tools/quoting.h"
#include "tools/shell_line.h"
#include "tools/tools.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

namespace {

namespace tools = imr::tools;

// The extensions by which convert picks the format it writes.
bool has_image_extension(const char *path) {
    return imr::extension_in(
        path, {"jpg", "jpeg", "jpe", "png", "gif", "bmp", "ppm", "pgm", "pbm", "pnm", "tif", "tiff", "webp"});
}

// The destination as convert gets it: named by its extension, or JPEG when
// the name tells no image format.
imr::ShellWord output_arg(const char *dst) {
    imr::ShellWord quoted = imr::quoted_path(dst);
    return has_image_extension(dst) ? quoted : imr::jpeg_output(quoted);
}

imr::ShellLine thumbnail_command(imr::FitSide side, int size, int mode, const imr::ShellWord &src,
                                 const imr::ShellWord &dst) {
    imr::ShellLine line{tools::kConvert};
    if (mode == imr::kFitSquare)
        // the empty word keeps the line's second blank before -quality
        line.add(imr::square_crop(size)).add({""});
    else
        line.add({"-thumbnail", imr::thumbnail_geometry(side, size), "-auto-orient"});
    return line.add({"-quality", tools::kJpegQuality, src, dst, imr::kToolOutputDropped});
}

bool make_thumbnail(const char *src, const char *dst, int size, int mode, imr::BuildFailure *failure) {
    imr::ShellWord esc_src = imr::quoted_path(src), esc_dst = output_arg(dst);
    imr::Size image;
    if (!imr::probe(
            [&](const imr::ShellWord &file) {
                return imr::ShellLine{tools::kIdentify, "-format", "\"%w x %h\"", esc_src, "2>/dev/null", ">", file};
            },
            &image, failure))
        return false;
    *failure = imr::BuildFailure::kCreate;
    imr::FitSide side = imr::fit_side(image.width, image.height, mode);
    if (side.compared <= imr::reference_size(size, mode)) return imr::copy_file(src, dst);
    // identify prints one size per frame, so a many-frame file gives a
    // height of several numbers run together; convert then writes numbered
    // files beside dst instead of dst.  No file at dst is a failure.
    return imr::run_made(thumbnail_command(side, size, mode, esc_src, esc_dst), dst);
}

}  // namespace

extern "C" IMR_EXPORT int resize_other_image_base_minmax(const char *src, const char *dst, int size, int log, int mode,
                                                         const char *photo) {
    imr::Frame frame{imr::placeholder_for(size), imr::start_on_stderr, false};
    return imr::run_engine(frame, src, dst, size, log, photo,
                           [&](imr::BuildFailure *failure) { return make_thumbnail(src, dst, size, mode, failure); });
}

extern "C" IMR_EXPORT int resize_other_image_v2(const char *src, const char *dst, int size, int log, int mode) {
    if (Is_RAW_File(src) >= 0) return resize_raw_image_base_minmax(src, dst, size, log, mode, nullptr);
    return resize_other_image_base_minmax(src, dst, size, log, mode, nullptr);
}
