// The JPEG thumbnail engine: jhead for the size, a djpeg pre-scale for large
// photos, convert for the thumbnail, then the turn upright.
#include "include/ImR.h"
#include "engines/probe.h"
#include "store/store.h"
#include "text/format.h"
#include "tools/quoting.h"
#include "tools/runner.h"
#include "tools/tools.h"

#include <cstdio>

namespace {

namespace tools = imr::tools;

enum class Fit { kShorter, kLonger };

// The compared side and whether the width is the side that gets the size.
struct Side {
    int compared;
    bool fix_width;
};

Side choose_side(Fit fit, imr::Size size) {
    bool landscape = size.width > size.height;
    if (fit == Fit::kShorter) return landscape ? Side{size.height, false} : Side{size.width, true};
    return landscape ? Side{size.width, true} : Side{size.height, false};
}

// How often the compared side halves while above twice the size (at most 5).
int scale_count(int compared, int size) {
    int k = 0;
    while (k < 5 && compared > 2 * size) {
        compared /= 2;
        ++k;
    }
    return k;
}

const char *const kPreScale[] = {nullptr, "1/2", "1/4", "1/8", "1/8", "1/8"};

std::string thumbnail_command(Fit fit, int k, bool fix_width, int size, const std::string &src,
                              const std::string &escaped_dst) {
    std::string dst = imr::jpeg_output(escaped_dst);
    const char *height_mark = fix_width ? "" : "x";
    const char *compress = fit == Fit::kShorter ? " -compress JPEG" : "";
    if (k == 0)
        return imr::format("%s -thumbnail %s%d -quality %d%s %s %s 1>>/dev/null 2>&1", tools::kConvert, height_mark,
                           size, tools::kJpegQuality, compress, src.c_str(), dst.c_str());
    return imr::format(
        "%s -scale %s %s | %s -thumbnail %s%d -quality %d%s - %s 1>>/dev/null 2>&1", tools::kDjpeg, kPreScale[k],
        src.c_str(), tools::kConvert, height_mark, size, tools::kJpegQuality, compress, dst.c_str());
}

// Makes the thumbnail (or the copy of a small image) at dst; false, with
// *failure set, when it cannot.
bool make_thumbnail(Fit fit, const char *src, const char *dst, int size, imr::Failure *failure) {
    std::string esc_src = imr::shell_arg(src), esc_dst = imr::shell_arg(dst);
    imr::Size image;
    imr::ProbeResult probe = imr::probe_size(
        [&](const char *file) { return imr::format("%s %s > %s", tools::kJhead, esc_src.c_str(), file); }, &image);
    if (probe != imr::ProbeResult::kSize) {
        *failure = probe == imr::ProbeResult::kFailed ? imr::Failure::kOpen : imr::Failure::kFormat;
        return false;
    }
    Side side = choose_side(fit, image);
    int k = scale_count(side.compared, size);
    *failure = imr::Failure::kCreate;
    if (k == 0 && size >= side.compared) return imr::copy_file(src, dst);
    return imr::run_shell(thumbnail_command(fit, k, side.fix_width, size, esc_src, esc_dst)) == 0 &&
           imr::holds_data(dst);
}

int resize_jpeg(Fit fit, const char *src, const char *dst, int size, int log, const char *photo) {
    if (!src || !dst) return -1;
    const char *placeholder = imr::placeholder_for(size);
    if (fit == Fit::kShorter) {
        std::fprintf(stderr, "\t\t%s[%d]%s\n", src, size, placeholder);
    } else {
        std::fprintf(stderr, "\t\t%s[%d]\n", src, size);
        std::printf("\t\t%s[%d]\n", src, size);
    }
    const char *owner = photo ? photo : src;
    imr::Failure failure;
    if (!make_thumbnail(fit, src, dst, size, &failure))
        return imr::fail_thumbnail(failure, placeholder, dst, log, owner);
    jpeg_rotate(dst, 0, src);
    change_thumb_time(owner, dst);
    return 0;
}

}  // namespace

extern "C" IMR_EXPORT int resize_jpeg_image_base_min(const char *src, const char *dst, int size, int log,
                                                     const char *photo) {
    return resize_jpeg(Fit::kShorter, src, dst, size, log, photo);
}

extern "C" IMR_EXPORT int resize_jpeg_image_ex(const char *src, const char *dst, int size, int log, const char *photo) {
    return resize_jpeg(Fit::kLonger, src, dst, size, log, photo);
}

extern "C" IMR_EXPORT int resize_jpeg_image_v2(const char *src, const char *dst, int size, int log, int mode) {
    return mode == 1 ? resize_jpeg_image_base_min(src, dst, size, log, nullptr)
                     : resize_jpeg_image_ex(src, dst, size, log, nullptr);
}

extern "C" IMR_EXPORT int resize_jpeg_image(const char *src, const char *dst, int size, int log) {
    return resize_jpeg_image_ex(src, dst, size, log, nullptr);
}
