// imr watermark SRC MARK DST [options]: a photo with a mark blended in.
#include <strings.h>

#include <cstring>

#include "ImR.h"
#include "cli.h"

namespace imr {
namespace {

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

// The placement codes of the watermark request; SouthEast is what every
// code outside 1 to 8 means.
const struct {
    const char *name;
    int code;
} kGravities[] = {{"NorthWest", 1}, {"North", 2},     {"NorthEast", 3}, {"West", 4},     {"Center", 5},
                  {"East", 6},      {"SouthWest", 7}, {"South", 8},     {"SouthEast", 0}};

int gravity(const Args &args) {
    if (!args.has("gravity")) return 0;
    const std::string name = args.text("gravity", "");
    for (const auto &g : kGravities)
        if (strcasecmp(name.c_str(), g.name) == 0) return g.code;
    throw UsageError("--gravity " + printable(name) +
                     ": not one of NorthWest, North, NorthEast, West, Center, East, SouthWest, South, SouthEast");
}

void copy_path(char (&field)[4097], const std::string &path, const char *what) {
    check_fits(path, sizeof field, what);
    std::memcpy(field, path.c_str(), path.size() + 1);
}

int run(const Args &args) {
    const std::vector<std::string> &paths = args.operands();
    ImR_WaterMark_Request req = {};
    copy_path(req.src_path, paths[0], "SRC");
    copy_path(req.mark_path, paths[1], "MARK");
    copy_path(req.dst_path, paths[2], "DST");
    req.dissolve = args.integer("dissolve", 50, 0, 100);
    req.gravity = gravity(args);
    req.quality = args.integer("quality", 90, 1, 100);
    req.width_percent = args.integer("width-percent", 0, 1, 100);
    req.height_percent = args.integer("height-percent", 0, 1, 100);
    if (ImR_WaterMark_Utility(&req) != 0)
        throw Failure("could not write " + printable(paths[2]) + ": " + printable(paths[0]) + " or " +
                      printable(paths[1]) + " is missing or no image, or composite failed");
    return 0;
}

}  // namespace

const Command kWatermark = {"watermark",
                            "write a copy of a photo with a watermark",
                            kHelp,
                            {{"dissolve", true},
                             {"gravity", true},
                             {"quality", true},
                             {"width-percent", true},
                             {"height-percent", true}},
                            3,
                            3,
                            "SRC MARK DST",
                            run};

}  // namespace imr
