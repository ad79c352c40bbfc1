// imr thumb SRC DST --size S [--fit longer|shorter|square]: one thumbnail
// through the engine for SRC's kind.
#include <algorithm>
#include <cctype>

#include "ImR.h"
#include "cli.h"
#include "common/pass_photos.h"

namespace imr {
namespace {

// Makes one thumbnail through ImR_Resize_Image and then judges the outcome in two ways, by the
// returned number and by the bytes now in DST. Both have to be good for exit status 0. The size
// and fit are settled before the library is called, so a bad option leaves DST untouched.
const char kHelp[] =
    "usage: imr thumb SRC DST --size S [--fit longer|shorter|square] [--verbose]\n"
    "\n"
    "Makes one thumbnail of SRC at DST with the engine for SRC's kind, told by\n"
    "its extension (any case):\n"
    "  .jpg .jpeg   the JPEG engine, which also turns the thumbnail upright\n"
    "  .gif         the GIF engine, which keeps every frame\n"
    "  others       the RAW engine for camera RAW names, ImageMagick for the rest\n"
    "\n"
    "  --size S   the thumbnail's size in pixels, 1 to 65535\n"
    "  --fit F    longer (default): the longer side becomes S;\n"
    "             shorter: the shorter side becomes S;\n"
    "             square: an S x S square cut from the middle (for every kind\n"
    "             through the RAW and ImageMagick engines, which alone crop)\n"
    "  --verbose  show what the library and the tools print on the way (kept\n"
    "             off the terminal otherwise)\n"
    "\n"
    "An image that the engine finds small enough is copied unchanged.  When no\n"
    "thumbnail can be made, DST holds a placeholder picture, the event log gets\n"
    "an entry and the exit status is 1.\n";

int run(const Args &args) {
    static const std::map<std::string, int> kFits = {
        {"longer", IMR_FIT_LONGER}, {"shorter", IMR_FIT_SHORTER}, {"square", IMR_FIT_SQUARE}};
    const std::string src = args.operands()[0], dst = args.operands()[1];
    // Without this test a missing option would fall back to the 0 given as default below, which is
    // no usable size.
    if (!args.has("size")) throw UsageError("missing --size S");
    const int size = args.integer("size", 0, 1, 65535);
    const int fit = args.choice("fit", kFits, IMR_FIT_LONGER);
    int result = quietly(args, [&] { return ImR_Resize_Image(src.c_str(), dst.c_str(), size, 1, fit); });
    // the GIF engine answers 0 even when its resize failed and left the placeholder
    bool placeholder = is_placeholder(dst) && !is_placeholder(src);
    // A result of 0 with a placeholder in DST fails and the message mentions the picture; a result
    // of -1 without one fails with the short message.
    if (result >= 0 && !placeholder) return 0;
    throw Failure("no thumbnail of " + escape(src, Escape::line) + " could be made" +
                  (placeholder ? "; " + escape(dst, Escape::line) + " holds the placeholder picture" : std::string()));
}

}  // namespace

const Command kThumb = {"thumb",   "make one thumbnail of an image",
                        kHelp,     {{"size", true}, {"fit", true}, {"verbose", false}},
                        2,         2,
                        "SRC DST", run};

}  // namespace imr
