/*
 * Draws the pictures the tests work on and measures the pictures they get back. Most of the work
 * is done by ImageMagick's programs, started through run without a shell; the drawing functions
 * take the image from the child's standard output and write it with spill, which throws if the
 * file does not hold those bytes. Most measuring functions feed the file through standard input,
 * so its name has no say in how it is read. What ImageMagick is not used for, such as EXIF blocks,
 * a small DNG and odd GIFs, is put together byte by byte: directories are first built with zero
 * offsets to learn their sizes, then again with the real ones.
 */
#include "tests/support/images.h"
#include "tests/support/sandbox.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <vector>

// POSIX leaves this declaration to the program. It hands the tests' own environment to the
// children.
extern char **environ;

namespace images {
namespace {

// The drawn files are what the tests stand on: a write that fails stops them.
void spill(const std::string &path, const std::string &data) {
    sandbox::write_file(path, data);
    if (sandbox::read_file(path) != data) throw std::runtime_error("cannot write " + path);
}

// Empty text gives no lines at all, so after a failed command, for which output returns "", the
// callers see an empty list.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

// Reads a pixel line of ImageMagick's txt format, such as "0,0: (255,0,0) ...", from its first
// parenthesis. The limits are loose because JPEG coding and scaling shift colours. A line without
// three whole numbers there counts as not red.
bool is_red(const std::string &txt_line) {
    int r = 0, g = 0, b = 0;
    size_t open = txt_line.find('(');
    if (open == std::string::npos || std::sscanf(txt_line.c_str() + open, "(%d,%d,%d", &r, &g, &b) != 3) return false;
    return r > 180 && g < 90 && b < 90;
}

// What a successful run printed, an empty string after a failure.
std::string output(const std::vector<std::string> &argv, const std::string &input = "") {
    Result r = run(argv, input);
    // Callers take the empty string as failure, so a run that succeeds but prints nothing looks
    // the same to them.
    return r.status == 0 ? r.out : std::string();
}

// Reads until all write ends of the pipe are closed, then closes its own end, so the descriptor
// must not be used afterwards.
std::string drain(int fd) {
    std::string text;
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

}  // namespace

// argv[0] must be a path, since posix_spawn does not search PATH, and the arguments reach the
// program as they are. input names a file for standard input, not the data itself. If the child
// does not start or is killed by a signal, status keeps the value Result begins with.
Result run(const std::vector<std::string> &argv, const std::string &input) {
    Result result;
    int out[2], err[2];
    if (pipe(out) != 0) return result;
    if (pipe(err) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With no input the child gets /dev/null, so it cannot wait on or consume the test program's
    // own standard input.
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // The actions run in the order they were added, so the pipes are already copied to 1 and 2
    // when these descriptors close.
    for (int fd : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char *> args;
    // posix_spawn wants non-const pointers but does not change the strings, and argv outlives the
    // call.
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, drain would never see the end of the output.
    close(out[1]);
    close(err[1]);
    // stderr is small in every use here; read stdout first, then stderr
    result.out = drain(out[0]);
    // Until stdout ends, whatever the child writes to stderr has to fit in the pipe, or both sides
    // would wait for each other.
    result.err = drain(err[0]);
    int status = 0;
    // Waiting comes after draining, since a child with more output than the pipe holds could not
    // exit before. pid counts only if the start succeeded: left at 0, it would make waitpid wait
    // for any child in the process group.
    if (started == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

void make_marked(const std::string &path, int width, int height, const char *format) {
    // Corners are inclusive, hence the -1: for 400 x 200 the block runs from 0,0 to 99,49, exactly
    // one cell of the 4 x 4 grid that red_corner looks at.
    std::string block = "rectangle 0,0 " + std::to_string(width / 4 - 1) + "," + std::to_string(height / 4 - 1);
    std::string data = output({"/usr/bin/convert", "-size", std::to_string(width) + "x" + std::to_string(height),
                               "xc:white", "-fill", "red", "-draw", block, std::string(format) + ":-"});
    if (data.empty()) throw std::runtime_error("cannot draw " + path);
    spill(path, data);
}

void make_in_colour_space(const std::string &path, int width, int height, const char *space) {
    // Writes the plain picture to path first, as the source of the conversion; the result then
    // replaces it.
    make_marked(path, width, height);
    std::string data = output({"/usr/bin/convert", path, "-colorspace", space, "JPG:-"});
    if (data.empty()) throw std::runtime_error("cannot convert " + path);
    spill(path, data);
}

void make_animated_gif(const std::string &path, int width, int height, int frames) {
    static const char *const colours[] = {"xc:red", "xc:green", "xc:blue"};
    std::vector<std::string> argv = {"/usr/bin/convert", "-delay", "10", "-size",
                                     std::to_string(width) + "x" + std::to_string(height)};
    // Neighbouring frames differ in colour; a fourth frame is red again.
    for (int i = 0; i < frames; ++i) argv.push_back(colours[i % 3]);
    argv.insert(argv.end(), {"-loop", "0", "GIF:-"});
    std::string data = output(argv);
    if (data.empty()) throw std::runtime_error("cannot draw " + path);
    spill(path, data);
}

Size size_of(const std::string &path) {
    // identify prints a line per frame, and the first one gives the size. If it fails or the line
    // does not parse, the result is a default Size, not a half-filled one.
    std::vector<std::string> found = lines(output({"/usr/bin/identify", "-format", "%w %h\n", "-"}, path));
    Size size;
    if (found.empty() || std::sscanf(found[0].c_str(), "%d %d", &size.width, &size.height) != 2) return {};
    return size;
}

std::string format_of(const std::string &path) {
    std::vector<std::string> found = lines(output({"/usr/bin/identify", "-format", "%m\n", "-"}, path));
    return found.empty() ? "" : found[0];
}

int frame_count(const std::string &path) {
    // Counts one printed line per frame, so a file that cannot be read gives 0.
    return static_cast<int>(lines(output({"/usr/bin/identify", "-format", "%w %h\n", "-"}, path)).size());
}

// Returns the names of the red corners joined by commas, or "" if there are none. A picture from
// make_marked gives "top-left"; turned a quarter clockwise it gives "top-right".
std::string red_corner(const std::string &path) {
    // A 4x4 scale averages each quarter-side block, so the marked block
    // becomes one red pixel in its corner.
    std::vector<std::string> pixels =
        lines(output({"/usr/bin/convert", "-[0]", "-scale", "4x4!", "-depth", "8", "txt:-"}, path));
    static const struct {
        const char *prefix, *name;
    } corners[] = {{"0,0:", "top-left"}, {"3,0:", "top-right"}, {"0,3:", "bottom-left"}, {"3,3:", "bottom-right"}};
    std::string found;
    for (const auto &corner : corners)
        for (const std::string &line : pixels)
            if (line.rfind(corner.prefix, 0) == 0 && is_red(line))
                found += (found.empty() ? "" : ",") + std::string(corner.name);
    return found;
}

void set_orientation(const std::string &path, int orientation) {
    std::string jpeg = sandbox::read_file(path);
    // The casts matter where char is signed: there the byte 0xFF would compare as -1 and never
    // equal 0xFF.
    if (jpeg.size() < 2 || static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8)
        throw std::runtime_error(path + " is no JPEG");
    // APP1 "Exif": a little-endian TIFF block whose IFD0 holds one entry,
    // Orientation (0x0112), SHORT, count 1.
    const unsigned char app1[] = {0xFF,
                                  0xE1,
                                  0,
                                  34,
                                  'E',
                                  'x',
                                  'i',
                                  'f',
                                  0,
                                  0,
                                  'I',
                                  'I',
                                  42,
                                  0,
                                  8,
                                  0,
                                  0,
                                  0,
                                  1,
                                  0,
                                  0x12,
                                  0x01,
                                  3,
                                  0,
                                  1,
                                  0,
                                  0,
                                  0,
                                  static_cast<unsigned char>(orientation),
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0};
    // The length counts itself but not the marker: 2 for the length, 6 for "Exif" and two NULs, 26
    // for the TIFF block (8 header, 2 entry count, 12 entry, 4 link) make 34.
    static_assert(sizeof app1 == 36, "APP1 marker, length 34");
    // Goes right behind the two-byte start marker; the compressed picture stays as it was.
    jpeg.insert(2, reinterpret_cast<const char *>(app1), sizeof app1);
    spill(path, jpeg);
}

// width and height are those of the upright picture; for orientations 5 to 8 the stored sides are
// swapped. orientation must be 1 to 8, as it indexes the table. For 6 a viewer turns the picture
// by 90 degrees, so it is stored turned by 270.
void make_oriented(const std::string &path, int width, int height, int orientation) {
    // what stores an upright picture as each orientation: the inverse of
    // the turn that brings it upright
    static const std::vector<std::string> stored_as[] = {{},
                                                         {"-flop"},
                                                         {"-rotate", "180"},
                                                         {"-flip"},
                                                         {"-transpose"},
                                                         {"-rotate", "270"},
                                                         {"-transverse"},
                                                         {"-rotate", "90"}};
    std::string upright = path + ".upright.jpg";
    make_marked(upright, width, height);
    std::vector<std::string> argv = {"/usr/bin/convert", "-"};
    argv.insert(argv.end(), stored_as[orientation - 1].begin(), stored_as[orientation - 1].end());
    argv.push_back("JPG:-");
    std::string data = output(argv, upright);
    // Removed before the check, so the helper file is gone even when the turn failed.
    unlink(upright.c_str());
    if (data.empty()) throw std::runtime_error("cannot turn " + path);
    spill(path, data);
    // The tag comes last because spill replaces the whole file.
    set_orientation(path, orientation);
}

void make_wide_gamut(const std::string &path, int width, int height) {
    // The fixed seed makes the random plasma the same in each run. The first -profile labels the
    // untagged picture as sRGB; the second converts its pixels to Adobe RGB and embeds that
    // profile.
    std::string data = output({"/usr/bin/convert", "-seed", "7", "-size",
                               std::to_string(width) + "x" + std::to_string(height), "plasma:red-blue", "-blur", "0x4",
                               "-profile", kSrgbProfile, "-profile", kAdobeRgbProfile, "-quality", "92", "JPG:-"});
    if (data.empty()) throw std::runtime_error("cannot draw " + path);
    spill(path, data);
}

// Uses run instead of output, since the figure is on stderr and status 1 is a normal answer. From
// "1234.5 (0.0188)" it returns 0.0188. A failed comparison counts as 1.0, the largest difference,
// so it cannot pass for a match.
double rmse(const std::string &a, const std::string &b) {
    // compare prints "ABSOLUTE (NORMALISED)" on stderr, status 1 for images that differ
    Result r = run({"/usr/bin/compare", "-metric", "RMSE", a, b, "null:"});
    size_t open = r.err.find('(');
    return r.status > 1 || open == std::string::npos ? 1.0 : std::strtod(r.err.c_str() + open + 1, nullptr);
}

// An empty result can mean a picture without profiles or a file that could not be read.
std::string profiles_of(const std::string &path) {
    std::vector<std::string> found = lines(output({"/usr/bin/identify", "-format", "%[profiles]\n", "-"}, path));
    return found.empty() ? "" : found[0];
}

namespace {

// One TIFF directory, little-endian; values over four bytes go to an
// area that follows the directory.
class Ifd {
  public:
    // value holds the bytes already in little-endian order, while count is the number of values,
    // not bytes: three SHORTs have count 3 and 6 bytes. TIFF wants tags in ascending order, and
    // nothing here sorts them.
    void add(uint16_t tag, uint16_t type, uint32_t count, std::string value) {
        entries_.push_back({tag, type, count, std::move(value)});
    }
    // Must agree with bytes, since callers place the next block by it: 2 for the entry count, 12
    // an entry, 4 for the link, plus long values padded to even length. The GPS directory takes 2
    // + 60 + 4 + 2 * 24 = 114.
    size_t size() const {
        size_t n = 2 + 12 * entries_.size() + 4;
        for (const Entry &e : entries_)
            if (e.value.size() > 4) n += e.value.size() + e.value.size() % 2;
        return n;
    }
    // at is where the directory will stand, counted from the start of the TIFF header; the offsets
    // of long values are worked out from it, so the result is valid at that place alone.
    std::string bytes(uint32_t at) const {
        std::string out = le16(static_cast<uint16_t>(entries_.size())), extra;
        uint32_t extra_at = at + static_cast<uint32_t>(2 + 12 * entries_.size() + 4);
        for (const Entry &e : entries_) {
            out += le16(e.tag) + le16(e.type) + le32(e.count);
            if (e.value.size() <= 4) {
                // A value of up to four bytes sits in the entry itself, in the place of the
                // offset, first byte first and filled up with zeros.
                out += e.value + std::string(4 - e.value.size(), '\0');
            } else {
                out += le32(extra_at + static_cast<uint32_t>(extra.size()));
                // Padding keeps the next value at an even offset, as TIFF demands, provided that
                // at is even.
                extra += e.value + std::string(e.value.size() % 2, '\0');
            }
        }
        // A zero link says that no further directory follows.
        return out + le32(0) + extra;
    }

  private:
    struct Entry {
        uint16_t tag, type;
        uint32_t count;
        std::string value;
    };
    std::vector<Entry> entries_;  // added in tag order
};

enum : uint16_t { kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5 };

// The closing NUL is part of an ASCII value and is counted.
std::string ascii(const std::string &text) { return text + std::string(1, '\0'); }

uint32_t count_of(const std::string &value) { return static_cast<uint32_t>(value.size()); }

// degrees, minutes and seconds as three RATIONALs
std::string degrees(uint32_t d, uint32_t m, uint32_t s) {
    return le32(d) + le32(1) + le32(m) + le32(1) + le32(s) + le32(1);
}

// Gives 48 degrees 51' 30" north, 2 degrees 17' 40" east, about 48.8583 and 2.2944 as decimals.
Ifd gps_ifd() {
    Ifd d;
    d.add(0, kByte, 4, std::string("\2\2\0\0", 4));
    d.add(1, kAscii, 2, ascii("N"));
    d.add(2, kRational, 3, degrees(48, 51, 30));
    d.add(3, kAscii, 2, ascii("E"));
    d.add(4, kRational, 3, degrees(2, 17, 40));
    return d;
}

// Offsets are stored as four-byte LONGs, so the directory has the same size with zeros as with
// real offsets. make_dng relies on this.
Ifd preview_ifd(const std::string &jpeg, uint32_t jpeg_at, uint32_t sub_at, int width, int height) {
    Ifd d;
    auto s = le16;
    auto l = le32;
    d.add(254, kLong, 1, l(1));  // a reduced image
    d.add(256, kLong, 1, l(static_cast<uint32_t>(width)));
    d.add(257, kLong, 1, l(static_cast<uint32_t>(height)));
    d.add(258, kShort, 3, s(8) + s(8) + s(8));
    d.add(259, kShort, 1, s(6));  // JPEG, so dcraw never takes it for the raw image
    d.add(262, kShort, 1, s(6));
    d.add(271, kAscii, 6, std::string("Canon", 6));
    d.add(272, kAscii, 5, std::string("Test", 5));
    d.add(273, kLong, 1, l(jpeg_at));
    d.add(277, kShort, 1, s(3));
    d.add(278, kLong, 1, l(static_cast<uint32_t>(height)));
    d.add(279, kLong, 1, l(static_cast<uint32_t>(jpeg.size())));
    // SubIFDs: the way from this directory to the one that describes the raw data.
    d.add(330, kLong, 1, l(sub_at));
    d.add(50706, kByte, 4, std::string("\1\4\0\0", 4));  // DNGVersion 1.4
    return d;
}

// Describes one uncompressed strip of 16 x 16 samples of 16 bits, so raw_size has to be 512, the
// size make_dng gives its raw data.
Ifd raw_ifd(uint32_t raw_at, uint32_t raw_size) {
    Ifd d;
    auto s = le16;
    auto l = le32;
    d.add(254, kLong, 1, l(0));
    d.add(256, kLong, 1, l(16));
    d.add(257, kLong, 1, l(16));
    d.add(258, kShort, 1, s(16));
    d.add(259, kShort, 1, s(1));
    d.add(262, kShort, 1, s(32803));  // colour filter array
    d.add(273, kLong, 1, l(raw_at));
    d.add(277, kShort, 1, s(1));
    d.add(278, kLong, 1, l(16));
    d.add(279, kLong, 1, l(raw_size));
    d.add(33421, kShort, 2, s(2) + s(2));
    d.add(33422, kByte, 4, std::string("\0\1\1\2", 4));  // RGGB
    return d;
}

}  // namespace

void make_dng(const std::string &path, const std::string &preview) {
    std::string jpeg = sandbox::read_file(preview);
    Size size = size_of(preview);
    std::string raw(16 * 16 * 2, '\0');
    // header | preview IFD | raw IFD | JPEG | raw data; sizes do not depend
    // on the offsets, so one pass with a dummy layout fixes them
    uint32_t ifd0_at = 8;
    // The preview directory takes 2 + 14 * 12 + 4 + 18 = 192 bytes and the raw one 2 + 12 * 12 + 4
    // = 150, so sub_at is 200 and jpeg_at 350.
    uint32_t sub_at = ifd0_at + static_cast<uint32_t>(preview_ifd(jpeg, 0, 0, size.width, size.height).size());
    uint32_t jpeg_at = sub_at + static_cast<uint32_t>(raw_ifd(0, 0).size());
    uint32_t raw_at = jpeg_at + static_cast<uint32_t>(jpeg.size());
    // The parts must be joined in the order in which the offsets were worked out.
    std::string dng = "II*" + std::string(1, '\0') + le32(ifd0_at) +
                      preview_ifd(jpeg, jpeg_at, sub_at, size.width, size.height).bytes(ifd0_at) +
                      raw_ifd(raw_at, static_cast<uint32_t>(raw.size())).bytes(sub_at) + jpeg + raw;
    spill(path, dng);
}

// Low byte first: 0x0112 becomes 12 01. Bits above the sixteenth are dropped.
std::string le16(uint32_t v) { return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff)}; }
std::string le32(uint32_t v) { return le16(v & 0xffff) + le16(v >> 16); }

// tiff is a complete TIFF block whose offsets count from its own first byte, not from the start of
// the JPEG.
void make_jpeg_with_exif(const std::string &path, const std::string &tiff) {
    make_marked(path, 64, 48);
    std::string app1 = std::string("Exif\0\0", 6) + tiff;
    // The 2 is the length field itself: a tiff of 100 bytes gives 108, stored as 00 6C. The field
    // has 16 bits, so tiff may have at most 65527 bytes.
    size_t length = app1.size() + 2;  // big-endian, as every JPEG length
    std::string section = {'\xFF', '\xE1', static_cast<char>(length >> 8), static_cast<char>(length & 0xff)};
    std::string jpeg = sandbox::read_file(path);
    jpeg.insert(2, section + app1);
    sandbox::write_file(path, jpeg);
}

// With an empty taken the EXIF directory is still there and linked, but has no entries; without
// gps both the GPS directory and its link are left out.
std::string camera_exif(const std::string &make, const std::string &model, const std::string &taken, bool gps) {
    Ifd exif, gps_dir = gps ? gps_ifd() : Ifd();
    if (!taken.empty()) exif.add(36867, kAscii, count_of(ascii(taken)), ascii(taken));  // DateTimeOriginal
    // header | IFD0 | EXIF directory | GPS directory; IFD0's size does not
    // depend on the offsets it holds
    auto ifd0 = [&](uint32_t exif_at, uint32_t gps_at) {
        Ifd d;
        d.add(271, kAscii, count_of(ascii(make)), ascii(make));
        d.add(272, kAscii, count_of(ascii(model)), ascii(model));
        d.add(34665, kLong, 1, le32(exif_at));
        if (gps) d.add(34853, kLong, 1, le32(gps_at));
        return d;
    };
    // For "Canon" and "Test" without GPS, IFD0 takes 2 + 36 + 4 + 12 = 54 bytes, so the EXIF
    // directory starts at 62.
    uint32_t exif_at = 8 + static_cast<uint32_t>(ifd0(0, 0).size());
    uint32_t gps_at = exif_at + static_cast<uint32_t>(exif.size());
    std::string tiff = std::string("II*\0", 4) + le32(8) + ifd0(exif_at, gps_at).bytes(8) + exif.bytes(exif_at);
    return gps ? tiff + gps_dir.bytes(gps_at) : tiff;
}

std::string gif_of(int width, int height, int frames, const std::string &lzw) {
    std::string gif = "GIF89a" + le16(width) + le16(height) + std::string("\x80\0\0", 3) +
                      std::string("\0\0\0\xFF\xFF\xFF", 6);  // two colours
    // Each frame covers the whole screen and repeats the same data; le32(0) is its left and top
    // position, two bytes each. width and height must fit in 16 bits.
    for (int i = 0; i < frames; i++) gif += "," + le32(0) + le16(width) + le16(height) + std::string(1, '\0') + lzw;
    return gif + ";";
}

// The links lead back to the directory that holds them, so a reader that followed them without a
// limit would not come to an end. The orientation, 6, stands before them.
void make_looped_exif_jpeg(const std::string &path) {
    // IFD0 at 8: the orientation, then 100 EXIF directory links back at 8
    std::string tiff = std::string("II*\0", 4) + le32(8) + le16(101) + le16(0x0112) + le16(3) + le32(1) + le32(6);
    for (int i = 0; i < 100; ++i) tiff += le16(0x8769) + le16(4) + le32(1) + le32(8);
    make_jpeg_with_exif(path, tiff + le32(0));
}

void make_gif_bomb(const std::string &path) {
    // The 440 bytes announce 30 frames of 8192 x 8192, about two billion pixels, so work or memory
    // sized by the header far exceeds the file.
    sandbox::write_file(path, gif_of(8192, 8192, 30, std::string("\x02\x01\x2C\x00", 4)));
}

}  // namespace images
