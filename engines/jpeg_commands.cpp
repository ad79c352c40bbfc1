#include "engines/jpeg_commands.h"
#include "include/ImR.h"
#include "tools/quoting.h"
#include "tools/tools.h"

namespace imr {

namespace {

// The decode: convert reading a grey or colour JPEG itself at the
// pre-scale (libjpeg's scaled decode, the pixels djpeg's pre-scale gives),
// keeping its profile where the colours are converted; any other (CMYK)
// through djpeg's pre-scale, which fails on it as the exact engine does.
std::vector<Argv> decode(const ThumbnailCommand &c) {
    const std::string src = tool_path(c.src);
    bool read_by_convert = c.header.wide_gamut || c.header.components == 1 || c.header.components == 3;
    if (!read_by_convert && c.k > 0) return {{tools::kDjpeg, "-scale", kPreScale[c.k], src}, {tools::kConvert, "-"}};
    Argv convert = {tools::kConvert};
    if (c.k > 0) {
        std::string size = std::to_string(c.header.width >> c.k) + "x" + std::to_string(c.header.height >> c.k);
        convert.insert(convert.end(), {"-define", "jpeg:size=" + size});
    }
    // the fast passes' convert is told the format: the header read here
    // said JPEG, and whatever the file holds by the time convert reads it
    // is decoded as nothing else
    convert.push_back(c.fast ? jpeg_input(src) : src);
    return {convert};
}

// -thumbnail's geometry for a side of the image as the command holds it:
// a turn that transposes swaps the sides.
std::string geometry(const ThumbnailStep &step, const Turn *turn) {
    bool fix_width = step.side.fix_width != (turn && turn->transposes);
    return (fix_width ? "" : "x") + std::to_string(step.size);
}

// How a step is resampled: -thumbnail (convert's Lanczos, or the fast
// passes' filter); the fast passes' large thumbnail, at most half again
// the decode's size below it, by an area average (-scale), which comes
// as close to Lanczos there at two thirds of the Triangle filter's cost.
const char *resampling(const ThumbnailCommand &c, const ThumbnailStep &step) {
    return c.fast && step.size == IMR_LARGE_SIZE ? "-scale" : "-thumbnail";
}

}  // namespace

int scale_count(int compared, int size) {
    int k = 0;
    while (k < 5 && compared > 2 * size) {
        compared /= 2;
        ++k;
    }
    return k;
}

std::vector<Argv> thumbnail_programs(const ThumbnailCommand &c) {
    std::vector<Argv> programs = decode(c);
    Argv &convert = programs.back();
    if (c.turn) {
        convert.push_back(c.turn->option);
        if (c.turn->angle) convert.push_back(c.turn->angle);
    }
    if (c.fast) convert.insert(convert.end(), {"-filter", tools::kFastFilter});
    for (size_t i = 0; i < c.steps.size(); ++i) {
        convert.insert(convert.end(), {resampling(c, c.steps[i]), geometry(c.steps[i], c.turn)});
        if (i == 0 && c.header.wide_gamut) convert.insert(convert.end(), {"-profile", tools::kSrgbProfile});
        if (i == 0) convert.insert(convert.end(), {"-strip", "-quality", std::to_string(tools::kJpegQuality)});
        if (i == 0 && c.compress) convert.insert(convert.end(), {"-compress", "JPEG"});
        if (i + 1 < c.steps.size()) convert.push_back("-write");
        convert.push_back(jpeg_output(tool_path(c.steps[i].dst)));
    }
    return programs;
}

}  // namespace imr
