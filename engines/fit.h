// The fit rules the RAW and generic engines share.
#pragma once

#include "include/ImR.h"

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

}  // namespace imr
