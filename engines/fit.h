// The fit rules the RAW and generic engines share.
#pragma once

#include "include/ImR.h"
#include "tools/shell_line.h"

namespace imr {

// Fit mode 1 fits the shorter side, 2 crops a square, any other value fits
// the longer side.
constexpr int kFitShorter = IMR_FIT_SHORTER;
constexpr int kFitSquare = IMR_FIT_SQUARE;

// The size an image's compared side is weighed against: S for the shorter
// side, else S and a half up to 400 pixels, S above.
inline int reference_size(int size, int mode) {
    if (mode == kFitShorter) return size;
    return size <= 400 ? size + size / 2 : size;
}

// The compared side and whether the width is the side set to S.
struct FitSide {
    int compared;
    bool fix_width;
};

inline FitSide fit_side(int width, int height, int mode) {
    bool landscape = width > height;
    if (mode == kFitShorter) return landscape ? FitSide{height, false} : FitSide{width, true};
    return landscape ? FitSide{width, true} : FitSide{height, false};
}

// convert's -thumbnail geometry that sets the side to size: "S" for the
// width, "xS" for the height.
inline ShellWord thumbnail_geometry(FitSide side, int size) {
    return side.fix_width ? ShellWord(size) : ShellWord("x") + size;
}

// convert's words for a square crop of size from the image's centre.
inline ShellLine square_crop(int size) {
    const ShellWord square = ShellWord(size) + "x" + size;
    return {"-thumbnail", square + "^", "-auto-orient", "-gravity", "center", "-extent", square};
}

}  // namespace imr
