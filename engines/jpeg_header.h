// What the thumbnails of a JPEG need from its header, read in-process
// with the tool kit's reader, so that jhead reports the same image.
#pragma once

namespace imr {

struct JpegHeader {
    int width = 0;
    int height = 0;
    int orientation = 0;      // EXIF orientation 1..8, 0 for none
    bool wide_gamut = false;  // an RGB profile other than sRGB: convert its colours
    int components = 0;       // 1 grey, 3 colour, 4 CMYK; 0 unknown
};

// Reads the header of the regular file at path; false when it is none or
// no JPEG jhead would size, or when its EXIF is one jhead is not given
// (the kit's jhead fails on it).
bool read_jpeg_header(const char *path, JpegHeader *header);

}  // namespace imr
