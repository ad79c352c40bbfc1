// convert's operation that turns an image of each EXIF orientation
// upright: one table for the turn of a made thumbnail and for the turn
// folded into the command that makes it.
#pragma once

namespace imr {

// The angle of -rotate is an argument of its own: convert takes no
// "-rotate 90" word.
struct Turn {
    int orientation;
    const char *option;
    const char *angle;  // null for the options without one
    bool transposes;    // width and height change places
};

inline constexpr Turn kTurns[] = {
    {2, "-flop", nullptr, false},     {3, "-rotate", "180", false}, {4, "-flip", nullptr, false},
    {5, "-transpose", nullptr, true}, {6, "-rotate", "90", true},   {7, "-transverse", nullptr, true},
    {8, "-rotate", "270", true},
};

// The turn for an orientation, null when it needs none (1, 0, or any
// value outside 1 to 8).
inline const Turn *turn_for(int orientation) {
    for (const Turn &turn : kTurns)
        if (turn.orientation == orientation) return &turn;
    return nullptr;
}

}  // namespace imr
