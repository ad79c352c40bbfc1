// BMP photos in the forms image editors write them, through a folder pass
// with the real tools: each gets JPEG thumbnails of the right size, upright.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "include/ImR.h"
#include "tests/support/images.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using images::Size;
using sandbox::kPic100;
using sandbox::kPic800;
using sandbox::read_file;
using sandbox::write_file;

constexpr const char *kDir = "/share/Photos/Album";
// An odd width, so that every row of every depth ends in padding.
constexpr Size kPhoto = {401, 300};

// Builds a path inside the album, so names with spaces or a subfolder such as ".@__thumb/x" go in
// as they are.
std::string at(const std::string &name) { return std::string(kDir) + "/" + name; }

// What a BMP's header says about how its pixels are stored.
struct Layout {
    uint32_t header;       // 12 (OS/2), 40 (classic), 108 (V4), 124 (V5)
    unsigned bits;         // per pixel
    uint32_t compression;  // 0 none, 1 RLE8, 3 bit fields
    // Needed by ASSERT_EQ in the test, which compares a whole layout at once; the stream operator
    // below lets a mismatch print as readable fields.
    bool operator==(const Layout &o) const {
        return header == o.header && bits == o.bits && compression == o.compression;
    }
};

// Reads a little-endian number of up to four bytes, starting from the highest byte, so 18 00 (hex)
// gives 24. A read past the end throws out_of_range through at() instead of returning rubbish.
uint32_t le(const std::string &data, size_t at, size_t bytes) {
    uint32_t v = 0;
    for (size_t i = bytes; i-- > 0;) v = v << 8 | static_cast<unsigned char>(data.at(at + i));
    return v;
}

// The header's own size sits at offset 14, right after the 14-byte file header, and decides where
// the rest lies. The 12-byte form has 16-bit width and height, which puts the bit count at 24, and
// it has no compression field, hence the fixed 0.
Layout layout_of(const std::string &bmp) {
    uint32_t header = le(bmp, 14, 4);
    if (header == 12) return {header, le(bmp, 24, 2), 0};
    return {header, le(bmp, 28, 2), le(bmp, 30, 4)};
}

std::ostream &operator<<(std::ostream &out, const Layout &l) {
    return out << "header " << l.header << ", " << l.bits << " bits, compression " << l.compression;
}

struct Variant {
    const char *name;
    std::vector<std::string> options;  // for convert, before the format
    const char *format;
    // White and red are already in the picture, so 0 fits 1 bit, 6 makes about 8 colours and needs
    // 4 bits, and 40 makes about 42 and needs 8.
    int shades;  // extra colours, in a strip in the middle, for the palette depths
    Layout layout;
};

// The marked picture of images::make_marked, written by Debian's convert
// with the variant's options.
std::string draw(const Variant &v) {
    // The rectangle's corners are inclusive: for 401x300 it ends at 99,74 and so covers 100x75
    // pixels, the top-left quarter in each direction.
    std::vector<std::string> argv = {
        "/usr/bin/convert",
        "-size",
        std::to_string(kPhoto.width) + "x" + std::to_string(kPhoto.height),
        "xc:white",
        "-fill",
        "red",
        "-draw",
        "rectangle 0,0 " + std::to_string(kPhoto.width / 4 - 1) + "," + std::to_string(kPhoto.height / 4 - 1)};
    // The gradient is one shade per row, so its height sets how many colours are added. It is
    // centred to stay clear of the red corner.
    if (v.shades)
        argv.insert(argv.end(), {"(", "-size", "20x" + std::to_string(v.shades), "gradient:blue-lime", ")", "-gravity",
                                 "center", "-composite"});
    argv.insert(argv.end(), v.options.begin(), v.options.end());
    // The prefix picks the BMP flavour and "-" sends the file to standard output, which is
    // returned as the picture's bytes.
    argv.push_back(std::string(v.format) + ":-");
    images::Result r = images::run(argv);
    if (r.status != 0 || r.out.empty()) throw std::runtime_error(std::string("cannot draw ") + v.name + ": " + r.err);
    return r.out;
}

// The same picture stored top row first: a negative height, rows reversed.
std::string top_down(const std::string &bmp) {
    // Expects a header of 40 bytes or more, a positive height and uncompressed pixels; the 12-byte
    // header keeps its sizes elsewhere.
    size_t pixels = le(bmp, 10, 4), width = le(bmp, 18, 4), height = le(bmp, 22, 4);
    // Rows are padded to a multiple of four bytes: 401 pixels of 24 bits take 1203 bytes, stored
    // as 1204.
    size_t row = (width * le(bmp, 28, 2) / 8 + 3) / 4 * 4;
    std::string flipped = bmp.substr(0, pixels);
    for (size_t y = height; y-- > 0;) flipped += bmp.substr(pixels + y * row, row);
    // The height is a signed field, so 300 becomes -300, written low byte first as D4 FE FF FF.
    uint32_t negative = static_cast<uint32_t>(-static_cast<int32_t>(height));
    for (size_t i = 0; i < 4; ++i) flipped[22 + i] = static_cast<char>(negative >> (8 * i));
    return flipped;
}

// Must stay above kVariants, whose entries copy it while the file's globals are initialised in
// order.
const std::vector<std::string> kOpaque = {"-alpha", "off"};

// The last column is the layout the drawn file must really have; the test checks it before using
// the file, so a convert that picks another form is noticed.
const Variant kVariants[] = {
    {"classic.bmp", kOpaque, "BMP3", 0, {40, 24, 0}},
    {"os2.bmp", kOpaque, "BMP2", 0, {12, 24, 0}},
    {"v4.bmp", {"-alpha", "off", "-intent", "Undefined"}, "BMP", 0, {108, 24, 0}},
    {"v5.bmp", kOpaque, "BMP", 0, {124, 24, 0}},
    {"two colours.bmp", {"-type", "palette"}, "BMP", 0, {124, 1, 0}},
    {"16 colours.bmp", {"-type", "palette"}, "BMP", 6, {124, 4, 0}},
    {"256 colours.bmp", {"-type", "palette", "-compress", "None"}, "BMP", 40, {124, 8, 0}},
    {"classic 256 colours.bmp", {"-type", "palette", "-compress", "None"}, "BMP3", 40, {40, 8, 0}},
    {"rle8.bmp", {"-type", "palette", "-compress", "RLE"}, "BMP", 40, {124, 8, 1}},
    {"classic rle8.bmp", {"-type", "palette", "-compress", "RLE"}, "BMP3", 40, {40, 8, 1}},
    {"rgb565.bmp", {"-alpha", "off", "-define", "bmp:subtype=RGB565"}, "BMP", 0, {124, 16, 3}},
    {"rgb555.bmp", {"-alpha", "off", "-define", "bmp:subtype=RGB555"}, "BMP", 0, {124, 16, 3}},
    {"alpha.bmp", {"-alpha", "on"}, "BMP", 0, {124, 32, 3}},
};

class BmpVariants : public sandbox::Test {
  protected:
    BmpVariants() {
        sandbox::install_real_tools();
        sandbox::configure_default_share();
        sandbox::make_dirs(kDir);
    }
};

TEST_F(BmpVariants, EveryFormGivesUprightJpegThumbnails) {
    std::vector<std::string> names;
    for (const Variant &v : kVariants) {
        std::string bmp = draw(v);
        // Stops the test here, since thumbnails of a file in the wrong form would prove nothing
        // about this variant.
        ASSERT_EQ(layout_of(bmp), v.layout) << v.name << " is not the variant it stands for";
        write_file(at(v.name), bmp);
        names.push_back(v.name);
    }
    std::string classic = read_file(at("classic.bmp"));
    write_file(at("top-down.bmp"), top_down(classic));
    // The header still promises the full picture but the pixels stop halfway. It is left out of
    // names because its thumbnails are checked separately below.
    write_file(at("cut.bmp"), classic.substr(0, classic.size() / 2));
    names.push_back("top-down.bmp");

    testing::internal::CaptureStdout();
    ImR_Scan_New_Photo(kDir);
    // The extra one is the cut file, which counts as handled too: 13 variants and the top-down
    // copy make 14, so 15 is expected.
    EXPECT_EQ(ImR_Generate_Thumb(kDir, 0), static_cast<int>(names.size()) + 1);
    testing::internal::GetCapturedStdout();

    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        // 401x300 scaled to 100 wide is 74.8 high, rounded to 75; it is already smaller than 800,
        // so the large thumbnail keeps the photo's own size.
        for (const auto &[prefix, size] : {std::pair{"s100", Size{100, 75}}, {"s800", kPhoto}}) {
            std::string thumb = at(".@__thumb/" + std::string(prefix) + name + ".JPG");
            EXPECT_EQ(images::format_of(thumb), "JPEG") << prefix;
            EXPECT_EQ(images::size_of(thumb), size) << prefix;
            // A reader that ignored the row order would put the red corner at the bottom, with
            // format and size still right.
            EXPECT_EQ(images::red_corner(thumb), "top-left") << prefix;
        }
    }
    // The cut photo gets the stock pictures, byte for byte. Comparing inside EXPECT_TRUE keeps a
    // failure from printing the binary contents.
    EXPECT_TRUE(read_file(at(".@__thumb/s100cut.bmp.JPG")) == read_file(kPic100));
    EXPECT_TRUE(read_file(at(".@__thumb/s800cut.bmp.JPG")) == read_file(kPic800));
    EXPECT_EQ(sandbox::events().size(), 1u) << "one event, for the cut BMP";
    // Neither the good files nor the failed one may leave temporary files behind.
    EXPECT_TRUE(fs::is_empty("/share/VOL1/.@__thumb_tmp"));
}

}  // namespace
