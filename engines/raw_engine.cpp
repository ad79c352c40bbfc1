// The RAW engine: dcraw for the size of the preview JPEG the RAW file
// carries, then dcraw -e into convert for the thumbnail.  RAW data is
// never decoded.
#include "engines/engine.h"
#include "engines/fit.h"
#include "include/ImR.h"
#include "store/store.h"
#include "text/format.h"
#include "tools/quoting.h"
#include "tools/tools.h"

#include <cstdio>

namespace {

namespace tools = imr::tools;

std::string thumbnail_command(const imr::Size &preview, int size, int mode, const std::string &src,
                              const std::string &escaped_dst) {
    std::string dst = imr::jpeg_output(escaped_dst);
    std::string from = imr::format("%s -c -e %s | %s ", tools::kDcraw, src.c_str(), tools::kConvert);
    if (mode == imr::kFitSquare)
        return from + imr::format("%s -quality %d - %s 1>>/dev/null 2>&1", imr::square_crop(size).c_str(),
                                  tools::kJpegQuality, dst.c_str());
    imr::FitSide side = imr::fit_side(preview.width, preview.height, mode);
    if (side.compared <= 2 * imr::reference_size(size, mode))
        return from + imr::format("-auto-orient -quality %d - %s 1>>/dev/null 2>&1", tools::kJpegQuality, dst.c_str());
    return from + imr::format("-thumbnail %s -auto-orient -quality %d - %s 1>>/dev/null 2>&1",
                              imr::thumbnail_geometry(side, size).c_str(), tools::kJpegQuality, dst.c_str());
}

bool make_thumbnail(const char *src, const char *dst, int size, int mode, imr::BuildFailure *failure) {
    std::string esc_src = imr::shell_arg(src), esc_dst = imr::shell_arg(dst);
    imr::Size preview;
    if (!imr::probe(
            [&](const char *file) {
                return imr::format(
                    "%s -i -v %s 2>/dev/null | %s \"Thumb size:\" | %s 'BEGIN {FS=\" \"};{print $3 \" x \" "
                    "$5}' > %s",
                    tools::kDcraw, esc_src.c_str(), tools::kGrep, tools::kAwk, file);
            },
            &preview, failure))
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
