// Writes the seed corpus of every fuzz target into DIR/<target>/: a few
// small inputs of each kind, made here rather than taken from anywhere.
//   imr_fuzz_seeds DIR
#include <gif_lib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::string;

std::string g_dir;

void write_seed(const std::string &target, const std::string &name, const Bytes &bytes) {
    std::string folder = g_dir + "/" + target;
    mkdir(g_dir.c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    FILE *f = std::fopen((folder + "/" + name).c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::perror(name.c_str());
        std::exit(1);
    }
}

Bytes be16(unsigned v) { return {static_cast<char>(v >> 8 & 0xff), static_cast<char>(v & 0xff)}; }

// ---- JPEG headers: the reader stops at the start of scan --------------

// A TIFF field and directory, in either byte order.
struct Tiff {
    bool big;
    Bytes u16(unsigned v) const {
        Bytes b = be16(v);
        return big ? b : Bytes{b[1], b[0]};
    }
    Bytes u32(uint32_t v) const { return big ? u16(v >> 16) + u16(v & 0xffff) : u16(v & 0xffff) + u16(v >> 16); }
    Bytes header() const { return Bytes(big ? "MM" : "II") + u16(42) + u32(8); }
    // inline values only; a SHORT's value sits in the field's first bytes
    Bytes entry(unsigned tag, unsigned type, uint32_t count, uint32_t value) const {
        Bytes v = type == 3 ? u16(value) + u16(0) : u32(value);
        return u16(tag) + u16(type) + u32(count) + v;
    }
    Bytes dir(const std::vector<Bytes> &entries, uint32_t next) const {
        Bytes d = u16(static_cast<unsigned>(entries.size()));
        for (const Bytes &e : entries) d += e;
        return d + u32(next);
    }
};

Bytes section(unsigned marker, const Bytes &body) {
    return Bytes{'\xFF', static_cast<char>(marker)} + be16(static_cast<unsigned>(body.size() + 2)) + body;
}

Bytes jpeg(const Bytes &app1) {
    Bytes sof = Bytes{8} + be16(48) + be16(64) + Bytes{3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
    Bytes sos = Bytes{3, 1, 0, 2, 0x11, 3, 0x11, 0, 0x3f, 0};
    Bytes out = "\xFF\xD8";
    if (!app1.empty()) out += section(0xE1, Bytes("Exif\0\0", 6) + app1);
    return out + section(0xC0, sof) + section(0xDA, sos) + "\x12\x34\xFF\xD9";
}

Bytes be32(uint32_t v) { return be16(v >> 16) + be16(v & 0xffff); }

// A small RGB profile: header, tag table, sRGB's red colorant and a
// parametric tone curve (sRGB's), the other colorants and curves missing.
Bytes icc_profile() {
    Bytes xyz = Bytes("XYZ ") + be32(0) + be32(0x6FA2) + be32(0x38F5) + be32(0x0390);
    Bytes para = Bytes("para") + be32(0) + be16(3) + be16(0) + be32(0x26666) + be32(0xF2A7) + be32(0x0D59) +
                 be32(0x13D0) + be32(0x0A5B);
    uint32_t table = 128 + 4 + 2 * 12;
    Bytes tags = be32(2) + Bytes("rXYZ") + be32(table) + be32(static_cast<uint32_t>(xyz.size())) + Bytes("rTRC") +
                 be32(table + static_cast<uint32_t>(xyz.size())) + be32(static_cast<uint32_t>(para.size()));
    Bytes header(128, '\0');
    header.replace(16, 4, "RGB ");
    header.replace(36, 4, "acsp");
    Bytes profile = header + tags + xyz + para;
    return profile.replace(0, 4, be32(static_cast<uint32_t>(profile.size())));
}

// The profile in APP2 chunks numbered 1 to n of n, right after SOI.
Bytes with_icc(const Bytes &profile, size_t chunks) {
    Bytes out = jpeg(""), sections;
    size_t part = (profile.size() + chunks - 1) / chunks;
    for (size_t i = 0; i < chunks; ++i)
        sections +=
            section(0xE2, Bytes("ICC_PROFILE\0", 12) + Bytes{static_cast<char>(i + 1), static_cast<char>(chunks)} +
                              profile.substr(i * part, part));
    return out.insert(2, sections);
}

void icc_seeds() {
    write_seed("jpeg_info", "icc-one-chunk.jpg", with_icc(icc_profile(), 1));
    write_seed("jpeg_info", "icc-three-chunks.jpg", with_icc(icc_profile(), 3));
}

void jpeg_seeds() {
    const Tiff le{false}, be{true};
    write_seed("jpeg_info", "plain.jpg", jpeg(""));
    write_seed("jpeg_info", "orientation-le.jpg", jpeg(le.header() + le.dir({le.entry(0x0112, 3, 1, 6)}, 0)));
    // IFD0 (8) -> EXIF IFD (26) -> interop IFD (44); IFD0 -> IFD1 (62) with the thumbnail's orientation
    Bytes chain = be.header() + be.dir({be.entry(0x8769, 4, 1, 26)}, 62) + be.dir({be.entry(0xA005, 4, 1, 44)}, 0) +
                  be.dir({be.entry(0x0001, 2, 4, 0x52393800)}, 0) + be.dir({be.entry(0x0112, 3, 1, 8)}, 0);
    write_seed("jpeg_info", "sub-directories-be.jpg", jpeg(chain));
    // an orientation as a RATIONAL 3/1 at offset 26
    write_seed("jpeg_info", "rational.jpg",
               jpeg(le.header() + le.dir({le.entry(0x0112, 5, 1, 26)}, 0) + le.u32(3) + le.u32(1)));
    // every entry of IFD0 points back at it
    write_seed("jpeg_info", "looped.jpg",
               jpeg(le.header() +
                    le.dir({le.entry(0x0112, 3, 1, 3), le.entry(0x8769, 4, 1, 8), le.entry(0x8769, 4, 1, 8)}, 8)));
    icc_seeds();
}

// ---- GIFs, written with giflib -----------------------------------------

int append(GifFileType *gif, const GifByteType *data, int length) {
    static_cast<Bytes *>(gif->UserData)->append(reinterpret_cast<const char *>(data), static_cast<size_t>(length));
    return length;
}

struct FrameShape {
    int left, top, width, height;
    bool interlace, local_colours;
};

void check(int status) {
    if (status == GIF_ERROR) {
        std::fprintf(stderr, "giflib failed\n");
        std::exit(1);
    }
}

void put_frame(GifFileType *gif, const FrameShape &f, ColorMapObject *colours) {
    const GifByteType control[4] = {4, 10, 0, 1};  // disposal, 0.1 s, transparent colour 1
    check(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control));
    check(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, f.local_colours ? colours : nullptr));
    std::vector<GifPixelType> row(static_cast<size_t>(f.width));
    for (int y = 0; y < f.height; y++) {
        for (int x = 0; x < f.width; x++) row[static_cast<size_t>(x)] = static_cast<GifPixelType>((x + y) % 4);
        check(EGifPutLine(gif, row.data(), f.width));
    }
}

Bytes gif(int width, int height, const std::vector<FrameShape> &frames, bool looping) {
    Bytes out;
    int error = 0;
    GifFileType *gif = EGifOpen(&out, append, &error);
    const GifColorType palette[4] = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject *colours = GifMakeMapObject(4, palette);
    EGifSetGifVersion(gif, true);
    check(EGifPutScreenDesc(gif, width, height, 2, 0, colours));
    if (looping) {
        check(EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE));
        check(EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0"));
        check(EGifPutExtensionBlock(gif, 3, "\x01\x00\x00"));
        check(EGifPutExtensionTrailer(gif));
        check(EGifPutComment(gif, "seed"));
    }
    for (const FrameShape &f : frames) put_frame(gif, f, colours);
    check(EGifCloseFile(gif, &error));
    GifFreeMapObject(colours);
    return out;
}

void gif_seeds() {
    // the first three bytes: copy (even) or resize (odd) to 1 + n % 64 a side
    const Bytes copy("\0\0\0", 3), to_8x6("\x01\x07\x05", 3), to_40x30("\x03\x27\x1d", 3);
    Bytes still = gif(4, 4, {{0, 0, 4, 4, false, false}}, false);
    Bytes anim =
        gif(12, 10, {{0, 0, 12, 10, false, false}, {2, 3, 5, 4, true, true}, {11, 9, 1, 1, false, true}}, true);
    write_seed("gif_copy", "still-copy.gif", copy + still);
    write_seed("gif_copy", "animated-copy.gif", copy + anim);
    write_seed("gif_copy", "animated-small.gif", to_8x6 + anim);
    write_seed("gif_copy", "animated-large.gif", to_40x30 + anim);
}

// ---- INI files: buffer size, section, key, then the file ---------------

void ini_seeds() {
    write_seed("ini", "shares.ini", "\x41Shares\ndefMultimedia\n[Shares]\ndefMultimedia = Multimedia\n");
    write_seed("ini", "permits.ini",
               "\x08guest\nread\n; a comment\n# another\n[ Guest ]\n  READ =  Photos, Public  \n[other]\nread=x\n");
    write_seed("ini", "crlf.ini",
               "\x10"
               "a\nk\r\n[a]\r\nk=\r\nk = second\r\n\t[b]\t\r\nk=b\r\n");
    write_seed("ini", "odd.ini", Bytes(1, 0) + "s\nk\n[s\n]\n=v\nk\n[]\nk==v=\n");
}

// ---- folder names: page, sort type, then names one a line --------------

void names_seeds() {
    write_seed("page_names", "mixed.txt",
               Bytes("\x01\x00", 2) + "b.jpg\na.JPG\nfolder/\n.hidden\nlink>a.JPG\ndangling>nowhere\nup>..\n");
    Bytes many("\x02\x01", 2), dated("\xFF\x02", 2);
    for (int i = 0; i < 40; i++) many += "photo " + std::to_string(i) + (i % 7 == 0 ? "/" : ".jpg") + "\n";
    for (const char *name : {"\xC3\xA9t\xC3\xA9.jpg", "  spaced  ", "-dash", "new\rline", "z/", "Z/", "y"})
        dated += std::string(name) + "\n";
    write_seed("page_names", "three-pages.txt", many);
    write_seed("page_names", "odd-names.txt", dated);
    // the high bit of the second byte adds 300 files: statuses read on threads
    write_seed("page_names", "many-by-size.txt", Bytes("\x03\x81", 2) + "big/\nsmall.jpg\n");
}

// ---- queue messages: buffer length, two numbers, a type, a payload -----

Bytes le(uint32_t v, int bytes) {
    Bytes b;
    for (int i = 0; i < bytes; i++) b += static_cast<char>(v >> (8 * i) & 0xff);
    return b;
}

void message_seeds() {
    write_seed("queue_message", "request.bin", le(1024, 2) + le(1, 4) + le(0, 4) + le(1, 4) + "/share/Photos");
    write_seed("queue_message", "limits.bin",
               le(22, 2) + le(0x80000000u, 4) + le(0x7fffffff, 4) + le(2, 4) +
                   Bytes("/share/x\0"
                         "7\0",
                         11));
    write_seed("queue_message", "long.bin", le(2000, 2) + le(3, 4) + le(4, 4) + le(1, 4) + Bytes(1500, 'a'));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: imr_fuzz_seeds DIR\n");
        return 2;
    }
    g_dir = argv[1];
    jpeg_seeds();
    gif_seeds();
    ini_seeds();
    names_seeds();
    message_seeds();
    return 0;
}
