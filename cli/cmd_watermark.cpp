// imr watermark SRC MARK DST [options]: a photo with a mark blended in.
#include <strings.h>

#include <cstring>

#include "ImR.h"
#include "cli.h"

namespace imr {
namespace {

// Gathers the paths and options into one ImR_WaterMark_Request and has ImR_WaterMark_Utility write
// DST. Each number is given its range as it is read, before the library is called. The gravity
// names come from the library itself, so the command keeps no table of its own; just the error
// text spells them out.
const char kHelp[] =
    "usage: imr watermark SRC MARK DST [--dissolve P] [--gravity NAME] [--quality Q]\n"
    "                     [--width-percent P] [--height-percent P]\n"
    "\n"
    "Writes a copy of the photo SRC to DST with the image MARK blended into it.\n"
    "\n"
    "  --dissolve P        the mark's strength in percent, 0 to 100 (default 50)\n"
    "  --gravity NAME      where the mark goes, in ImageMagick's words (any case):\n"
    "                      NorthWest, North, NorthEast, West, Center, East,\n"
    "                      SouthWest, South or SouthEast (default)\n"
    "  --quality Q         the copy's quality, 1 to 100 (default 90)\n"
    "  --width-percent P   the mark's box as a share of the photo's size, 1 to 100;\n"
    "  --height-percent P  with one of the two, both sides take it; with neither,\n"
    "                      the box is 30 percent of each side\n"
    "\n"
    "The mark is scaled to fit its box, keeping its shape; the photo keeps its size.\n";

// The placement code of the gravity named, as the library names them.
int gravity(const Args &args) {
    // Presence is tested by itself, so an empty --gravity value is looked up and refused instead
    // of becoming the default.
    if (!args.has("gravity")) return IMR_GRAVITY_SOUTHEAST;
    const std::string name = args.text("gravity", "");
    // Relies on the codes running without a gap from NorthWest to SouthEast and on each having a
    // name, as strcasecmp cannot take null.
    for (int code = IMR_GRAVITY_NORTHWEST; code <= IMR_GRAVITY_SOUTHEAST; ++code)
        if (strcasecmp(name.c_str(), ImR_Gravity_Name(code)) == 0) return code;
    throw UsageError("--gravity " + escape(name, Escape::line) +
                     ": not one of NorthWest, North, NorthEast, West, Center, East, SouthWest, South, SouthEast");
}

int run(const Args &args) {
    // Indexes 0 to 2 exist because kWatermark sets both operand limits to 3 and the count is
    // checked before run is called.
    const std::vector<std::string> &paths = args.operands();
    ImR_WaterMark_Request req = {};
    set_field(req.src_path, paths[0], "SRC");
    set_field(req.mark_path, paths[1], "MARK");
    set_field(req.dst_path, paths[2], "DST");
    req.dissolve = args.integer("dissolve", 50, 0, 100);
    req.gravity = gravity(args);
    req.quality = args.integer("quality", 90, 1, 100);
    // 0 lies outside 1 to 100 and so marks a side that was not given. With --width-percent 20
    // alone the request carries 20 and 0, and both sides take 20; 0 and 0 mean the 30 percent box.
    req.width_percent = args.integer("width-percent", 0, 1, 100);
    req.height_percent = args.integer("height-percent", 0, 1, 100);
    if (ImR_WaterMark_Utility(&req) != 0)
        throw Failure("could not write " + escape(paths[2], Escape::line) + ": " + escape(paths[0], Escape::line) +
                      " or " + escape(paths[1], Escape::line) + " is missing or no image, or composite failed");
    return 0;
}

}  // namespace

const Command kWatermark = {
    "watermark",
    "write a copy of a photo with a watermark",
    kHelp,
    {{"dissolve", true}, {"gravity", true}, {"quality", true}, {"width-percent", true}, {"height-percent", true}},
    3,
    3,
    "SRC MARK DST",
    run};

}  // namespace imr
