// gifinter [-s] [FILE]: writes the GIF in FILE (or standard input) to
// standard output, every frame and extension kept.  -s (silent) is
// accepted for the callers that pass it; this tool never prints progress.
#include <cstdio>
#include <cstring>

#include "gif_copy.h"

int main(int argc, char **argv) {
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "-s") == 0) arg++;
    const bool bad_option = arg < argc && argv[arg][0] == '-';
    if (bad_option || argc - arg > 1) {
        std::fprintf(stderr, "usage: gifinter [-s] [FILE] > out.gif\n");
        return 2;
    }
    return imr_kit::copy_gif("gifinter", arg < argc ? argv[arg] : nullptr, imr_kit::GifTarget{});
}
