// imr size FILE: an image's width and height.
#include <cstdio>

#include "ImR.h"
#include "cli.h"

namespace imr {
namespace {

// Gets both sides from the library as text and prints them joined by an x, or fails without
// printing a size.
const char kHelp[] =
    "usage: imr size FILE [--verbose]\n"
    "\n"
    "Prints the width and height of the image FILE as WIDTHxHEIGHT, as\n"
    "ImageMagick's identify reads them.\n"
    "\n"
    "  --verbose  show what the library and identify print on the way (kept\n"
    "             off the terminal otherwise)\n";

int run(const Args &args) {
    const std::string file = args.operands()[0];
    // Both start empty so that the test below catches a side left unfilled even when the call
    // returns 0. Each has room for 15 characters and the ending null.
    char width[16] = "", height[16] = "";
    int read = quietly(args, [&] { return get_img_size(file.c_str(), width, sizeof width, height, sizeof height); });
    if (read != 0 || !*width || !*height)
        throw Failure("cannot read the size of " + escape(file, Escape::line) + ": missing, unreadable or no image");
    std::printf("%sx%s\n", width, height);
    return 0;
}

}  // namespace

const Command kSize = {"size", "print the width and height of an image", kHelp, {{"verbose", false}}, 1, 1, "FILE",
                       run};

}  // namespace imr
