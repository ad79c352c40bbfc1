// Rotated, flipped or transposed copies of an image, made by convert.
#include "include/ImR.h"
#include "tools/platform_runner.h"
#include "edit/edit.h"

#include <cstdio>

namespace {

constexpr const char *kConvert = imr::tools::kConvert;

// convert's option for each mode; only -rotate takes a value, the angle.
struct Turn {
    int mode;
    const char *option;
};
constexpr Turn kTurns[] = {
    {IMR_ROTATE, "-rotate"},         {IMR_FLIP, "-flip"}, {IMR_FLOP, "-flop"}, {IMR_TRANSPOSE, "-transpose"},
    {IMR_TRANSVERSE, "-transverse"},
};

// The option of mode, or null for a mode there is none for.
const char *option_of(int mode) {
    for (const Turn &t : kTurns)
        if (t.mode == mode) return t.option;
    return nullptr;
}

bool valid(const ImR_Rotation_Request &req) {
    if (!option_of(req.mode)) return false;
    return req.mode != IMR_ROTATE || (req.angle >= -IMR_ANGLE_MAX && req.angle <= IMR_ANGLE_MAX);
}

}  // namespace

extern "C" IMR_EXPORT int ImR_Rotation_Utility(const ImR_Rotation_Request *req) {
    if (!req || !valid(*req)) return -1;
    std::string src = imr::request_path(req->src_path), dst = imr::request_path(req->dst_path);
    const char *option = option_of(req->mode);
    if (req->mode != IMR_ROTATE)
        return imr::run_result(imr::run_on_platform(kConvert, src.c_str(), option, dst.c_str()));
    // the angle is an argument of its own: convert refuses "-rotate 90" as one word
    char angle[8];
    std::snprintf(angle, sizeof angle, "%d", static_cast<int>(req->angle));
    return imr::run_result(imr::run_on_platform(kConvert, src.c_str(), option, angle, dst.c_str()));
}
