// The programs that make thumbnails of one JPEG from one decode: djpeg's
// pre-scale piped into convert, or convert reading the JPEG itself at a
// reduced scale where the photo's colours must be converted (the profile
// comes with the JPEG), then each thumbnail from the one before.
#pragma once

#include "engines/fit.h"
#include "engines/jpeg_header.h"
#include "engines/orientation.h"
#include "tools/runner.h"

#include <string>
#include <vector>

namespace imr {

// How often the compared side halves while above twice the size (at most
// 5): the pre-scale a thumbnail of that size is decoded at.
int scale_count(int compared, int size);

// djpeg's pre-scale for each halving count ("" for none); constant
// arrays, so that each can stand as a word of a shell line.
inline constexpr char kPreScale[][4] = {"", "1/2", "1/4", "1/8", "1/8", "1/8"};

// One thumbnail of the command: the side set to its size, and where it goes.
struct ThumbnailStep {
    FitSide side;
    int size;
    const char *dst;
};

struct ThumbnailCommand {
    const char *src;
    const JpegHeader &header;
    int k;                             // the pre-scale's halvings
    const Turn *turn;                  // the turn upright before the thumbnails, or null
    std::vector<ThumbnailStep> steps;  // the largest first
    bool compress = false;             // "-compress JPEG", as the exact engine fitting the shorter side
    bool fast = false;                 // the fast passes' resampling, else convert's own (Lanczos)
};

// The pipeline that makes every step's thumbnail, JPEG whatever its name,
// without profile or EXIF block; the photo's colours converted to sRGB
// when its profile asks for it.
std::vector<Argv> thumbnail_programs(const ThumbnailCommand &command);

}  // namespace imr
