// Converts a GIF record by record: each frame is decoded, optionally
// resized with nearest-neighbour sampling, and encoded again; extensions
// (frame delays, transparency, looping, comments) are passed through
// unchanged.  The input is read whole first and walked twice: once over
// the frame headers alone, skipping the LZW data, to hold the frames to
// the pixel budget, then to convert.  Memory stays bounded by the input,
// the output and one frame, and the encoded result is held back until the
// whole input has decoded, so a bad input never leaves half a GIF on
// standard output.
#include "gif_copy.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

namespace imr_kit {
namespace {

constexpr int kMaxFrames = 10000;

using Bytes = std::vector<GifByteType>;

class GifError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const std::string &what) { throw GifError(what); }

[[noreturn]] void fail_gif(int code) {
    const char *text = GifErrorString(code);
    fail(text != nullptr ? text : "GIF error " + std::to_string(code));
}

struct ReaderClose {
    void operator()(GifFileType *gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
struct WriterClose {
    void operator()(GifFileType *gif) const {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};
using Reader = std::unique_ptr<GifFileType, ReaderClose>;
using Writer = std::unique_ptr<GifFileType, WriterClose>;

struct Output {
    Bytes bytes;
    bool failed = false;
};

int append_output(GifFileType *gif, const GifByteType *data, int length) {
    auto *out = static_cast<Output *>(gif->UserData);
    try {
        out->bytes.insert(out->bytes.end(), data, data + length);
    } catch (const std::bad_alloc &) {
        out->failed = true;
        return 0;
    }
    return length;
}

// The input as giflib reads it.
struct Input {
    const unsigned char *data;
    size_t size;
    size_t at = 0;
};

int read_input(GifFileType *gif, GifByteType *buffer, int length) {
    auto *in = static_cast<Input *>(gif->UserData);
    size_t n = std::min(size_t(std::max(length, 0)), in->size - in->at);
    if (n > 0) std::memcpy(buffer, in->data + in->at, n);
    in->at += n;
    return int(n);
}

Reader open_reader(Input *in) {
    int error = 0;
    GifFileType *gif = DGifOpen(in, read_input, &error);
    if (gif == nullptr) fail_gif(error);
    return Reader(gif);
}

Writer open_writer(Output *out) {
    int error = 0;
    GifFileType *gif = EGifOpen(out, append_output, &error);
    if (gif == nullptr) fail_gif(error);
    return Writer(gif);
}

struct Geometry {
    int in_width;
    int in_height;
    int out_width;
    int out_height;
    bool resize;
};

Geometry geometry_for(const GifFileType *in, GifTarget target) {
    Geometry g{in->SWidth, in->SHeight, in->SWidth, in->SHeight, false};
    if (target.width <= 0 || target.height <= 0) return g;
    if (in->SWidth <= 0 || in->SHeight <= 0) fail("GIF has an empty logical screen");
    g.out_width = target.width;
    g.out_height = target.height;
    g.resize = true;
    return g;
}

struct Frame {
    GifImageDesc desc{};  // its colour map is borrowed from the reader
    Bytes pixels;         // rows from top to bottom
};

// Rows in the order a frame stores them: top to bottom, or the four
// passes of an interlaced frame.
std::vector<int> stored_rows(int height, bool interlaced) {
    static const int first[] = {0, 4, 2, 1};
    static const int step[] = {8, 8, 4, 2};
    std::vector<int> rows(static_cast<size_t>(height));
    if (!interlaced) {
        std::iota(rows.begin(), rows.end(), 0);
        return rows;
    }
    rows.clear();
    for (int pass = 0; pass < 4; pass++)
        for (int y = first[pass]; y < height; y += step[pass]) rows.push_back(y);
    return rows;
}

Frame read_frame(GifFileType *in) {
    if (DGifGetImageDesc(in) == GIF_ERROR) fail_gif(in->Error);
    Frame frame;
    frame.desc = in->Image;
    const int width = frame.desc.Width;
    const int height = frame.desc.Height;
    if (width <= 0 || height <= 0) fail("GIF frame has no pixels");
    frame.pixels.resize(size_t(width) * size_t(height));
    for (int y : stored_rows(height, frame.desc.Interlace))
        if (DGifGetLine(in, &frame.pixels[size_t(y) * size_t(width)], width) == GIF_ERROR) fail_gif(in->Error);
    return frame;
}

void write_frame(GifFileType *out, Frame &frame) {
    const GifImageDesc &d = frame.desc;
    // giflib drops the last frame's local colour map without freeing it
    // when a frame without one follows
    if (d.ColorMap == nullptr && out->Image.ColorMap != nullptr) {
        GifFreeMapObject(out->Image.ColorMap);
        out->Image.ColorMap = nullptr;
    }
    if (EGifPutImageDesc(out, d.Left, d.Top, d.Width, d.Height, d.Interlace, d.ColorMap) == GIF_ERROR)
        fail_gif(out->Error);
    for (int y : stored_rows(d.Height, d.Interlace))
        if (EGifPutLine(out, &frame.pixels[size_t(y) * size_t(d.Width)], d.Width) == GIF_ERROR) fail_gif(out->Error);
}

struct Span {
    int start;
    int length;
};

// Where the span [start, start + length) of an axis `from` pixels long
// lands on that axis scaled to `to` pixels: kept on the new screen and at
// least one pixel long, so every frame survives.
Span scale_span(int start, int length, int from, int to) {
    long first = std::min(long{start} * to / from, long{to} - 1);
    long last = std::clamp((long{start} + length) * to / from, first + 1, long{to});
    return {int(first), int(last - first)};
}

// For each output pixel of `span`, the frame pixel under its centre.
std::vector<int> source_index(Span span, int start, int length, int from, int to) {
    std::vector<int> index(size_t(span.length));
    for (int i = 0; i < span.length; i++) {
        long centre = (2L * (span.start + i) + 1) * from / (2L * to);
        index[size_t(i)] = int(std::clamp(centre - start, 0L, long{length} - 1));
    }
    return index;
}

Frame resize_frame(const Frame &in, const Geometry &g) {
    const GifImageDesc &d = in.desc;
    const Span x = scale_span(d.Left, d.Width, g.in_width, g.out_width);
    const Span y = scale_span(d.Top, d.Height, g.in_height, g.out_height);
    const std::vector<int> cols = source_index(x, d.Left, d.Width, g.in_width, g.out_width);
    const std::vector<int> rows = source_index(y, d.Top, d.Height, g.in_height, g.out_height);
    Frame out;
    out.desc = d;
    out.desc.Left = x.start;
    out.desc.Top = y.start;
    out.desc.Width = x.length;
    out.desc.Height = y.length;
    out.pixels.resize(size_t(x.length) * size_t(y.length));
    for (size_t r = 0; r < rows.size(); r++) {
        const GifByteType *src = &in.pixels[size_t(rows[r]) * size_t(d.Width)];
        GifByteType *dst = &out.pixels[r * size_t(x.length)];
        for (size_t c = 0; c < cols.size(); c++) dst[c] = src[cols[c]];
    }
    return out;
}

void copy_frame(GifFileType *in, GifFileType *out, const Geometry &g) {
    Frame frame = read_frame(in);
    if (g.resize) frame = resize_frame(frame, g);
    write_frame(out, frame);
}

void copy_extension(GifFileType *in, GifFileType *out) {
    int code = 0;
    GifByteType *block = nullptr;
    if (DGifGetExtension(in, &code, &block) == GIF_ERROR) fail_gif(in->Error);
    if (EGifPutExtensionLeader(out, code) == GIF_ERROR) fail_gif(out->Error);
    while (block != nullptr) {
        if (EGifPutExtensionBlock(out, block[0], block + 1) == GIF_ERROR) fail_gif(out->Error);
        if (DGifGetExtensionNext(in, &block) == GIF_ERROR) fail_gif(in->Error);
    }
    if (EGifPutExtensionTrailer(out) == GIF_ERROR) fail_gif(out->Error);
}

// Reads the records of a GIF to its end, handing each frame (numbered from
// 1, its descriptor not yet read) and each extension to the visitors; fails
// on too many frames, none at all, or a record GIF does not define.
template <typename OnFrame, typename OnExtension>
void walk_records(GifFileType *in, OnFrame on_frame, OnExtension on_extension) {
    int frames = 0;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(in, &type) == GIF_ERROR) fail_gif(in->Error);
        switch (type) {
            case IMAGE_DESC_RECORD_TYPE:
                if (++frames > kMaxFrames) fail("GIF has more than " + std::to_string(kMaxFrames) + " frames");
                on_frame(frames);
                break;
            case EXTENSION_RECORD_TYPE:
                on_extension();
                break;
            case TERMINATE_RECORD_TYPE:
                if (frames == 0) fail("GIF holds no image");
                return;
            default:
                fail("unexpected record in GIF");
        }
    }
}

void copy_records(GifFileType *in, GifFileType *out, const Geometry &g) {
    walk_records(
        in, [&](int) { copy_frame(in, out, g); }, [&] { copy_extension(in, out); });
}

void write_screen(const GifFileType *in, GifFileType *out, const Geometry &g) {
    EGifSetGifVersion(out, true);
    out->AspectByte = in->AspectByte;
    if (EGifPutScreenDesc(out, g.out_width, g.out_height, in->SColorResolution, in->SBackGroundColor, in->SColorMap) ==
        GIF_ERROR)
        fail_gif(out->Error);
}

std::string pixels_text(long pixels) {
    if (pixels % (1L << 20) == 0) return std::to_string(pixels >> 20) + " Mpixel";
    return std::to_string(pixels) + " pixels";
}

// The pixels a GIF asks for, read and written, held to the budget as the
// frame headers come.
class PixelCount {
  public:
    explicit PixelCount(const PixelBudget &budget) : budget_(budget) {}

    void add_frame(int number, const GifImageDesc &d, const Geometry &g) {
        if (d.Width <= 0 || d.Height <= 0) fail("GIF frame has no pixels");
        add(number, d.Width, d.Height, &read_, "read");
        if (!g.resize) return;
        const Span x = scale_span(d.Left, d.Width, g.in_width, g.out_width);
        const Span y = scale_span(d.Top, d.Height, g.in_height, g.out_height);
        add(number, x.length, y.length, &written_, "written");
    }

  private:
    void add(int number, int width, int height, long *sum, const char *what) {
        const long pixels = long{width} * height;
        const std::string frame =
            "frame " + std::to_string(number) + " (" + std::to_string(width) + "x" + std::to_string(height) + ")";
        if (pixels > budget_.frame)
            fail(frame + " is over the pixel budget of " + pixels_text(budget_.frame) + " a frame");
        *sum += pixels;
        if (*sum > budget_.total)
            fail(frame + " brings the pixels " + what + " past the pixel budget of " + pixels_text(budget_.total) +
                 " in all");
    }

    PixelBudget budget_;
    long read_ = 0;
    long written_ = 0;
};

void skip_image_data(GifFileType *in) {
    int code_size = 0;
    GifByteType *block = nullptr;
    if (DGifGetCode(in, &code_size, &block) == GIF_ERROR) fail_gif(in->Error);
    while (block != nullptr)
        if (DGifGetCodeNext(in, &block) == GIF_ERROR) fail_gif(in->Error);
}

void skip_extension(GifFileType *in) {
    int code = 0;
    GifByteType *block = nullptr;
    if (DGifGetExtension(in, &code, &block) == GIF_ERROR) fail_gif(in->Error);
    while (block != nullptr)
        if (DGifGetExtensionNext(in, &block) == GIF_ERROR) fail_gif(in->Error);
}

// Walks the records of the GIF without decoding a pixel: fails when a
// frame, or the frames together, are over budget.
void check_budget(Input in, GifTarget target, const PixelBudget &budget) {
    Reader reader = open_reader(&in);
    GifFileType *gif = reader.get();
    const Geometry g = geometry_for(gif, target);
    PixelCount count(budget);
    walk_records(
        gif,
        [&](int number) {
            if (DGifGetImageDesc(gif) == GIF_ERROR) fail_gif(gif->Error);
            count.add_frame(number, gif->Image, g);
            skip_image_data(gif);
        },
        [&] { skip_extension(gif); });
}

Bytes encode(Input in, GifTarget target) {
    Reader reader = open_reader(&in);
    Output out;
    Writer writer = open_writer(&out);
    const Geometry g = geometry_for(reader.get(), target);
    write_screen(reader.get(), writer.get(), g);
    copy_records(reader.get(), writer.get(), g);
    int error = 0;
    if (EGifCloseFile(writer.release(), &error) == GIF_ERROR) fail_gif(error);
    if (out.failed) fail("out of memory while encoding");
    return std::move(out.bytes);
}

// Reads the whole file at `path`, or standard input when null, into
// *bytes; false with the reason in *error.
bool read_all(const char *path, Bytes *bytes, std::string *error) {
    const int fd = path != nullptr ? open(path, O_RDONLY | O_CLOEXEC) : STDIN_FILENO;
    if (fd < 0) {
        *error = std::strerror(errno);
        return false;
    }
    GifByteType chunk[65536];
    try {
        for (ssize_t n; error->empty() && (n = read(fd, chunk, sizeof chunk)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                *error = std::strerror(errno);
            else if (bytes->size() + size_t(n) > kMaxInputBytes)
                *error = "GIF is larger than " + std::to_string(kMaxInputBytes >> 20) + " MiB";
            else
                bytes->insert(bytes->end(), chunk, chunk + n);
        }
    } catch (const std::bad_alloc &) {
        *error = "out of memory";
    }
    if (path != nullptr) close(fd);
    return error->empty();
}

bool write_all(int fd, const Bytes &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

bool convert_gif(const unsigned char *data, size_t size, GifTarget target, const PixelBudget &budget,
                 std::vector<unsigned char> *out, std::string *error) {
    try {
        const Input in{data, size};
        check_budget(in, target, budget);
        *out = encode(in, target);
        return true;
    } catch (const GifError &e) {
        *error = e.what();
    } catch (const std::bad_alloc &) {
        *error = "out of memory";
    }
    return false;
}

int copy_gif(const char *program, const char *path, GifTarget target) {
    const char *name = path != nullptr ? path : "standard input";
    Bytes input, gif;
    std::string error;
    if (!read_all(path, &input, &error) ||
        !convert_gif(input.data(), input.size(), target, PixelBudget{}, &gif, &error)) {
        std::fprintf(stderr, "%s: %s: %s\n", program, name, error.c_str());
        return 1;
    }
    if (!write_all(STDOUT_FILENO, gif)) {
        std::fprintf(stderr, "%s: writing standard output: %s\n", program, std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace imr_kit
