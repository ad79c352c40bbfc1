// Real images for tests, made and measured with Debian's ImageMagick
// (/usr/bin, not the tool paths under test).  Files go to and from the
// tools through standard input and output, so any file name works.
#pragma once

#include <string>
#include <vector>

namespace images {

// What a program printed and how it ended.
struct Result {
    int status = -1;  // exit status, -1 when it did not start or was killed
    std::string out, err;
};

// Runs argv (no shell) with standard input from the file `input`, or from
// /dev/null when that is empty.
Result run(const std::vector<std::string> &argv, const std::string &input = "");

struct Size {
    int width = 0, height = 0;
    bool operator==(const Size &o) const { return width == o.width && height == o.height; }
};

// A width x height picture in the format of `format` ("JPG", "GIF", "BMP",
// "PNG" ...), white, with a red block in its top-left corner (a quarter of
// each side), so that a turn can be told by where the red went.
void make_marked(const std::string &path, int width, int height, const char *format = "JPG");

// A width x height JPEG as make_marked draws it, in the colour space
// `space` of ImageMagick's ("Gray", "CMYK").
void make_in_colour_space(const std::string &path, int width, int height, const char *space);

// An animated GIF of `frames` frames of width x height.
void make_animated_gif(const std::string &path, int width, int height, int frames);

// The size of the first frame, {0, 0} when it is no image.
Size size_of(const std::string &path);

// The format ImageMagick finds in the file's bytes ("JPEG", "GIF", "PPM"
// ...), whatever its name says, as a browser would tell it; "" when it is
// no image.
std::string format_of(const std::string &path);

// The number of frames (1 for a still image, 0 when it is no image).
int frame_count(const std::string &path);

// Which corner holds the red mark: "top-left", "top-right",
// "bottom-left", "bottom-right", or "" when none is clearly red.
std::string red_corner(const std::string &path);

// Puts an EXIF block with the given orientation (1 to 8) into a JPEG,
// right after its start marker.
void set_orientation(const std::string &path, int orientation);

// A width x height picture whose upright view is make_marked's, stored as
// a camera with the EXIF orientation (1 to 8) stores it: turned so that
// the orientation's turn brings it upright.
void make_oriented(const std::string &path, int width, int height, int orientation);

// A colourful width x height photo (a seeded plasma, blurred) in Adobe
// RGB: an sRGB picture converted with colord-data's AdobeRGB1998.icc, the
// profile embedded.
void make_wide_gamut(const std::string &path, int width, int height);

// The root mean square difference of two images of one size, 0 to 1 (1
// when they cannot be compared).
double rmse(const std::string &a, const std::string &b);

// The names of the profiles (icc, exif ...) an image carries, comma
// separated; "" for none.
std::string profiles_of(const std::string &path);

// colord-data's profiles.
constexpr const char *kSrgbProfile = "/usr/share/color/icc/colord/sRGB.icc";
constexpr const char *kAdobeRgbProfile = "/usr/share/color/icc/colord/AdobeRGB1998.icc";

// A minimal DNG that Debian's dcraw reads: IFD0 holds the JPEG file at
// preview as the embedded preview ("Thumb size:" in dcraw -i -v, written
// out by dcraw -e), a sub-IFD a 16 x 16 Bayer raw image of zeros.
void make_dng(const std::string &path, const std::string &preview);

// Little-endian TIFF and GIF fields.
std::string le16(uint32_t v);
std::string le32(uint32_t v);

// A 64 x 48 JPEG at path with an APP1 "Exif" section holding the TIFF
// block tiff.
void make_jpeg_with_exif(const std::string &path, const std::string &tiff);

// The TIFF block of a camera's EXIF, for make_jpeg_with_exif: IFD0 with
// the camera's make and model, an EXIF directory with the date taken
// ("YYYY:MM:DD HH:MM:SS"; none when empty) and, when gps is set, a GPS
// directory with a position (N 48° 51' 30", E 2° 17' 40").
std::string camera_exif(const std::string &make, const std::string &model, const std::string &taken, bool gps);

// A GIF of `frames` frames of width x height on a screen as large, two
// colours, each frame's image data lzw.
std::string gif_of(int width, int height, int frames, const std::string &lzw);

// A 64 x 48 JPEG whose EXIF directory (orientation 6, then a hundred
// entries) points back at itself a hundred times: a walker that follows
// every entry runs for hours.
void make_looped_exif_jpeg(const std::string &path);

// A GIF of 30 frames of 8192 x 8192 in a few hundred bytes: decoded, it
// asks for billions of pixels.
void make_gif_bomb(const std::string &path);

}  // namespace images
