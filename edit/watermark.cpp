// A copy of a photo with a watermark blended into it by composite, the mark
// scaled to a share of the photo's size.
#include "include/ImR.h"
#include "tools/platform_runner.h"
#include "edit/edit.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char *kComposite = imr::tools::kComposite;

// ImageMagick's gravity names by placement code; every other code places
// the mark in the south-east corner.
struct Gravity {
    int code;
    const char *name;
};
constexpr Gravity kGravities[] = {
    {IMR_GRAVITY_NORTHWEST, "NorthWest"}, {IMR_GRAVITY_NORTH, "North"},   {IMR_GRAVITY_NORTHEAST, "NorthEast"},
    {IMR_GRAVITY_WEST, "West"},           {IMR_GRAVITY_CENTER, "Center"}, {IMR_GRAVITY_EAST, "East"},
    {IMR_GRAVITY_SOUTHWEST, "SouthWest"}, {IMR_GRAVITY_SOUTH, "South"},
};

// The mark box.  Widened to 64 bits so that a large percentage of a large
// photo still gives a defined value rather than an int overflow.
struct Box {
    long long width = 0, height = 0;
};

// percent / 100 of dimension, both steps in long double, the x86 extended
// format with its 64-bit mantissa: 53 / 100 falls just below 0.53 there,
// so 53 % of 100 is 52 (in double it would be 53).
long long share_of(long dimension, int percent) {
    long double quotient = static_cast<long double>(percent) / 100.0L;
    return static_cast<long long>(quotient * static_cast<long double>(dimension));
}

// The dimension times the single-precision 0.3, multiplied in double and
// the fraction dropped: three tenths of any photo side below 8 million
// pixels.  A float product would round some of them up.
long long default_share_of(long dimension) {
    return static_cast<long long>(static_cast<double>(dimension) * static_cast<double>(0.3f));
}

// One percentage given alone scales both sides.
Box mark_box(long width, long height, int width_percent, int height_percent) {
    if (width_percent == 0 && height_percent == 0) return {default_share_of(width), default_share_of(height)};
    if (width_percent == 0) width_percent = height_percent;
    if (height_percent == 0) height_percent = width_percent;
    return {share_of(width, width_percent), share_of(height, height_percent)};
}

// The photo's size as the probe reads it; false when the probe fails.
bool photo_size(const std::string &photo, long *width, long *height) {
    char width_text[8] = "", height_text[8] = "";
    if (get_img_size(photo.c_str(), width_text, sizeof width_text, height_text, sizeof height_text) != 0) return false;
    *width = std::strtol(width_text, nullptr, 10);
    *height = std::strtol(height_text, nullptr, 10);
    return true;
}

// The text fields of the command, each cut to its room.
struct Texts {
    char dissolve[8];
    char quality[8];
    char geometry[18];
};

void make_texts(const ImR_WaterMark_Request &req, const Box &box, Texts *texts) {
    std::snprintf(texts->dissolve, sizeof texts->dissolve, "%d%%", static_cast<int>(req.dissolve));
    std::snprintf(texts->quality, sizeof texts->quality, "%d", static_cast<int>(req.quality));
    std::snprintf(texts->geometry, sizeof texts->geometry, "%lldx%lld", box.width, box.height);
}

}  // namespace

extern "C" IMR_EXPORT int ImR_WaterMark_Utility(const ImR_WaterMark_Request *req) {
    if (!req) return -1;
    std::string src = imr::request_path(req->src_path), dst = imr::request_path(req->dst_path);
    std::string mark = imr::request_path(req->mark_path);
    long width = 0, height = 0;
    if (!photo_size(imr::request_text(req->src_path), &width, &height)) return -1;
    Texts texts;
    make_texts(*req, mark_box(width, height, req->width_percent, req->height_percent), &texts);
    // the parentheses keep the resize to the mark: the photo is the
    // background and keeps its size
    int result = imr::run_on_platform(kComposite, "-dissolve", texts.dissolve, "-gravity",
                                      ImR_Gravity_Name(req->gravity), "-quality", texts.quality, "(", mark.c_str(),
                                      "-resize", texts.geometry, ")", src.c_str(), dst.c_str());
    return imr::run_result(result);
}

extern "C" IMR_EXPORT const char *ImR_Gravity_Name(int code) {
    for (const Gravity &g : kGravities)
        if (g.code == code) return g.name;
    return "SouthEast";
}
