// The RAW engine: dcraw for the size of the preview JPEG the RAW file
// carries, then dcraw -e into convert for the thumbnail.  RAW data is
// never decoded.
#include "engines/engine.h"
#include "engines/fit.h"
#include "include/ImR.h"
#include "store/store.h"
#include "tools/quoting.h"
#include "tools/shell_line.h"
#include "tools/tools.h"

#include <cstdio>

namespace {

namespace tools = imr::tools;

// grep's pattern and awk's program that make "W x H" of dcraw's report
constexpr char kThumbSizeLine[] = "\"Thumb size:\"";
constexpr char kThumbSizeFields[] = "'BEGIN {FS=\" \"};{print $3 \" x \" $5}'";

// The size of the preview JPEG, as dcraw reports it, into probe.
imr::ShellLine preview_size_command(const imr::ShellWord &src, const imr::ShellWord &probe) {
    return {tools::kDcraw,    "-i", "-v", src, "2>/dev/null", "|", tools::kGrep, kThumbSizeLine, "|", tools::kAwk,
            kThumbSizeFields, ">",  probe};
}

// The words of convert after the preview JPEG that dcraw pipes into it.
imr::ShellLine convert_words(const imr::Size &preview, int size, int mode) {
    if (mode == imr::kFitSquare) return imr::square_crop(size);
    imr::FitSide side = imr::fit_side(preview.width, preview.height, mode);
    if (side.compared <= 2 * imr::reference_size(size, mode)) return {"-auto-orient"};
    return {"-thumbnail", imr::thumbnail_geometry(side, size), "-auto-orient"};
}

imr::ShellLine thumbnail_command(const imr::Size &preview, int size, int mode, const imr::ShellWord &src,
                                 const imr::ShellWord &dst) {
    imr::ShellLine line{tools::kDcraw, "-c", "-e", src, "|", tools::kConvert};
    return line.add(convert_words(preview, size, mode))
        .add({"-quality", tools::kJpegQuality, "-", imr::jpeg_output(dst), imr::kToolOutputDropped});
}

bool make_thumbnail(const char *src, const char *dst, int size, int mode, imr::BuildFailure *failure) {
    imr::ShellWord esc_src = imr::quoted_path(src), esc_dst = imr::quoted_path(dst);
    imr::Size preview;
    if (!imr::probe([&](const imr::ShellWord &file) { return preview_size_command(esc_src, file); }, &preview, failure))
        return false;
    *failure = imr::BuildFailure::kCreate;
    return imr::run_made(thumbnail_command(preview, size, mode, esc_src, esc_dst), dst);
}

}  // namespace

extern "C" IMR_EXPORT int resize_raw_image_base_minmax(const char *src, const char *dst, int size, int log, int mode,
                                                       const char *photo) {
    imr::Frame frame{imr::placeholder_for(size), imr::start_on_stderr, false};
    return imr::run_engine(frame, src, dst, size, log, photo,
                           [&](imr::BuildFailure *failure) { return make_thumbnail(src, dst, size, mode, failure); });
}
