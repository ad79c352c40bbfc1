// Frame-by-frame GIF copy shared by gifinter and gifrsize.
#ifndef IMR_KIT_GIF_COPY_H
#define IMR_KIT_GIF_COPY_H

#include <cstddef>
#include <string>
#include <vector>

namespace imr_kit {

// Largest output side gifrsize accepts; far beyond any picture the photo
// service makes, small enough that a frame always fits in memory.
constexpr int kMaxSide = 8192;

// The most pixels a GIF may ask for, counted from the frame headers before
// any pixel is decoded.  A few kB of LZW data can stand for a whole
// 8192 x 8192 frame, so a GIF of a megabyte may hold billions of pixels;
// decoding them would keep a tool busy for minutes or hours.  A photo
// service's GIF, even a long animation, is far below both figures.
struct PixelBudget {
    long frame = 64L << 20;   // one frame, read or written: 64 Mpixel (8192 x 8192)
    long total = 256L << 20;  // all frames read, and apart all frames written: 256 Mpixel
};

// The largest GIF file read: the pixel budget's worth of LZW data and
// room for extensions.
constexpr size_t kMaxInputBytes = size_t{512} << 20;

// Output logical screen; zero width and height keep the input's geometry.
struct GifTarget {
    int width = 0;
    int height = 0;
};

// Makes in *out the GIF in the `size` bytes at `data`, every frame and
// extension kept, resized to `target` unless that is empty.  False, with
// the reason in *error, when the input does not decode or asks for more
// pixels than `budget`; a GIF over budget is refused before any pixel of
// it is decoded.
bool convert_gif(const unsigned char *data, size_t size, GifTarget target, const PixelBudget &budget,
                 std::vector<unsigned char> *out, std::string *error);

// Reads a GIF from `path` (standard input when null) and writes it to
// standard output, converted as convert_gif does within the default
// budget.  Nothing is written unless the whole input decodes.  Returns the
// exit status; errors are reported on stderr, prefixed with `program`.
int copy_gif(const char *program, const char *path, GifTarget target);

}  // namespace imr_kit

#endif
