// Rotated, flipped or transposed copies of an image, made by convert.
#include "include/ImR.h"
#include "tools/platform_runner.h"
#include "edit/edit.h"

#include <cstdio>

namespace {

constexpr const char *kConvert = imr::tools::kConvert;

// convert's option for each mode; only -rotate takes a value, the angle.
const char *const kOptions[] = {"-rotate", "-flip", "-flop", "-transpose", "-transverse"};

constexpr int kModes = static_cast<int>(sizeof kOptions / sizeof kOptions[0]);
constexpr int kMostDegrees = 360;

bool valid(const ImR_Rotation_Request &req) {
    if (req.mode < 0 || req.mode >= kModes) return false;
    return req.mode != 0 || (req.angle >= -kMostDegrees && req.angle <= kMostDegrees);
}

}  // namespace

extern "C" IMR_EXPORT int ImR_Rotation_Utility(const ImR_Rotation_Request *req) {
    if (!req || !valid(*req)) return -1;
    std::string src = imr::request_path(req->src_path), dst = imr::request_path(req->dst_path);
    const char *option = kOptions[req->mode];
    if (req->mode != 0) return imr::run_result(imr::run_on_platform(kConvert, src.c_str(), option, dst.c_str()));
    // the angle is an argument of its own: convert refuses "-rotate 90" as one word
    char angle[8];
    std::snprintf(angle, sizeof angle, "%d", static_cast<int>(req->angle));
    return imr::run_result(imr::run_on_platform(kConvert, src.c_str(), option, angle, dst.c_str()));
}
