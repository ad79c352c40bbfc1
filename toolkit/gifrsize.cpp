// gifrsize -S WIDTH HEIGHT: reads a GIF on standard input and writes it
// resized to WIDTH x HEIGHT on standard output, every frame scaled in size
// and position.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gif_copy.h"

namespace {

bool parse_side(const char *text, int *side) {
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < 1 || value > imr_kit::kMaxSide) return false;
    *side = int(value);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4 || std::strcmp(argv[1], "-S") != 0) {
        std::fprintf(stderr, "usage: gifrsize -S WIDTH HEIGHT < in.gif > out.gif\n");
        return 2;
    }
    imr_kit::GifTarget target;
    if (!parse_side(argv[2], &target.width) || !parse_side(argv[3], &target.height)) {
        std::fprintf(stderr, "gifrsize: WIDTH and HEIGHT must be whole numbers from 1 to %d, not '%s' '%s'\n",
                     imr_kit::kMaxSide, argv[2], argv[3]);
        return 2;
    }
    return imr_kit::copy_gif("gifrsize", nullptr, target);
}
