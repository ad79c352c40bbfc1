// Frame-by-frame GIF copy shared by gifinter and gifrsize.
#ifndef IMR_KIT_GIF_COPY_H
#define IMR_KIT_GIF_COPY_H

namespace imr_kit {

// Largest output side gifrsize accepts; far beyond any picture the photo
// service makes, small enough that a frame always fits in memory.
constexpr int kMaxSide = 8192;

// Output logical screen; zero width and height keep the input's geometry.
struct GifTarget {
    int width = 0;
    int height = 0;
};

// Reads a GIF from `path` (standard input when null) and writes it to
// standard output, every frame and extension kept, resized to `target`
// unless that is empty.  Nothing is written unless the whole input decodes.
// Returns the exit status; errors are reported on stderr, prefixed with
// `program`.
int copy_gif(const char *program, const char *path, GifTarget target);

}  // namespace imr_kit

#endif
