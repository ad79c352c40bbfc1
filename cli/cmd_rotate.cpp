// imr rotate SRC DST (--angle A | --flip | --flop | --transpose | --transverse)
#include <cstring>

#include "ImR.h"
#include "cli.h"

namespace imr {
namespace {

// Fills one ImR_Rotation_Request from the command line and passes it to ImR_Rotation_Utility.
// kModes ties each option to its mode, and chosen_mode walks that table to hold the user to
// exactly one of them before the library is called.
const char kHelp[] =
    "usage: imr rotate SRC DST (--angle A | --flip | --flop | --transpose | --transverse)\n"
    "\n"
    "Writes a turned or mirrored copy of the image SRC to DST, with exactly one of:\n"
    "  --angle A      turn clockwise by A degrees, -360 to 360\n"
    "  --flip         mirror top to bottom\n"
    "  --flop         mirror left to right\n"
    "  --transpose    mirror along the diagonal from the top-left corner\n"
    "  --transverse   mirror along the diagonal from the top-right corner\n";

// The request's modes: IMR_ROTATE turns by the angle, the others need no value.
const struct {
    // Has to match a name in kRotate's option list, where angle alone takes a value.
    const char *option;
    int mode;
} kModes[] = {{"angle", IMR_ROTATE},
              {"flip", IMR_FLIP},
              {"flop", IMR_FLOP},
              {"transpose", IMR_TRANSPOSE},
              {"transverse", IMR_TRANSVERSE}};

int chosen_mode(const Args &args) {
    // -1 means none seen yet, which relies on the mode codes not being negative. With --flip
    // --flop the first match sets the mode and the second one throws.
    int mode = -1;
    for (const auto &m : kModes) {
        if (!args.has(m.option)) continue;
        if (mode >= 0) throw UsageError("give only one of --angle, --flip, --flop, --transpose, --transverse");
        mode = m.mode;
    }
    if (mode < 0) throw UsageError("missing one of --angle, --flip, --flop, --transpose, --transverse");
    return mode;
}

int run(const Args &args) {
    const std::string src = args.operands()[0], dst = args.operands()[1];
    ImR_Rotation_Request req = {};
    set_field(req.src_path, src, "SRC");
    set_field(req.dst_path, dst, "DST");
    req.mode = chosen_mode(args);
    // A mirror option leaves the angle at its default 0, since chosen_mode has already refused
    // --angle beside another mode.
    req.angle = args.integer("angle", 0, -IMR_ANGLE_MAX, IMR_ANGLE_MAX);
    if (ImR_Rotation_Utility(&req) != 0)
        throw Failure("convert could not write " + escape(dst, Escape::line) + " from " + escape(src, Escape::line));
    return 0;
}

}  // namespace

const Command kRotate = {
    "rotate",  "write a turned or mirrored copy of an image",
    kHelp,     {{"angle", true}, {"flip", false}, {"flop", false}, {"transpose", false}, {"transverse", false}},
    2,         2,
    "SRC DST", run};

}  // namespace imr
