/* Tells sRGB profiles from others by what they do to colours: their
 * primaries and tone curves, not their names (a profile's description is
 * free text, and sRGB profiles go by many). */
#include "engines/icc_profile.h"

#include <math.h>
#include <stdint.h>
#include <string.h>

enum {
    HEADER_BYTES = 128,
    TAG_BYTES = 12,
    MAX_PARAMETERS = 7,
};

/* sRGB's red, green and blue colorants adapted to D50 (Bradford), as the
 * XYZ of each primary; profiles round them a little differently. */
static const double srgb_colorants[3][3] = {
    {0.4361, 0.2225, 0.0139},
    {0.3851, 0.7169, 0.0971},
    {0.1431, 0.0606, 0.7141},
};
static const double colorant_tolerance = 0.003;

/* Where the tone curves are compared: dark tones tell gamma 2.2 or a
 * video curve from sRGB, the rest any other. */
static const double curve_points[] = {0.02, 0.1, 0.3, 0.5, 0.8, 1.0};

/* Parameters of each parametric curve type (ICC 4, 10.18). */
static const int parameter_counts[5] = {1, 3, 4, 5, 7};

struct profile {
    const unsigned char *bytes;
    size_t length;
};

static uint32_t be32(const unsigned char *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

static unsigned be16(const unsigned char *p) { return (unsigned)(p[0] << 8 | p[1]); }

static double s15_16(const unsigned char *p) { return (int32_t)be32(p) / 65536.0; }

/* The tag's data and its size, when the tag table names it and its data
 * lies inside the profile and holds at least `least` bytes. */
static const unsigned char *find_tag(const struct profile *p, const char *signature, size_t least, size_t *size) {
    uint32_t count = be32(p->bytes + HEADER_BYTES);
    if (count > (p->length - HEADER_BYTES - 4) / TAG_BYTES) return NULL;
    for (uint32_t i = 0; i < count; i++) {
        const unsigned char *tag = p->bytes + HEADER_BYTES + 4 + TAG_BYTES * i;
        uint32_t offset = be32(tag + 4), bytes = be32(tag + 8);
        if (memcmp(tag, signature, 4) != 0) continue;
        if (offset > p->length || bytes > p->length - offset || bytes < least) return NULL;
        *size = bytes;
        return p->bytes + offset;
    }
    return NULL;
}

static int near(double a, double b, double tolerance) { return fabs(a - b) <= tolerance; }

static int srgb_colorant(const struct profile *p, const char *signature, const double *expected) {
    size_t size = 0;
    const unsigned char *xyz = find_tag(p, signature, 20, &size);
    if (xyz == NULL || memcmp(xyz, "XYZ ", 4) != 0) return 0;
    for (int i = 0; i < 3; i++)
        if (!near(s15_16(xyz + 8 + 4 * i), expected[i], colorant_tolerance)) return 0;
    return 1;
}

static double srgb_curve(double x) { return x <= 0.04045 ? x / 12.92 : pow((x + 0.055) / 1.055, 2.4); }

/* A table curve's value at x, interpolated; a single entry is a gamma in
 * 8.8 fixed point, none the identity. */
static double table_value(const unsigned char *curve, size_t size, double x, int *ok) {
    uint32_t entries = be32(curve + 8);
    if (entries > (size - 12) / 2) {
        *ok = 0;
        return 0;
    }
    if (entries == 0) return x;
    if (entries == 1) return pow(x, be16(curve + 12) / 256.0);
    double at = x * (entries - 1);
    uint32_t below = (uint32_t)at;
    if (below >= entries - 1) below = entries - 2;
    double low = be16(curve + 12 + 2 * below) / 65535.0, high = be16(curve + 14 + 2 * below) / 65535.0;
    return low + (high - low) * (at - below);
}

/* A parametric curve's value at x (ICC 4, table 68). */
static double parametric_value(const unsigned char *curve, size_t size, double x, int *ok) {
    unsigned type = be16(curve + 8);
    if (type > 4 || size < 12 + 4 * (size_t)parameter_counts[type]) {
        *ok = 0;
        return 0;
    }
    double v[MAX_PARAMETERS] = {0};
    for (int i = 0; i < parameter_counts[type]; i++) v[i] = s15_16(curve + 12 + 4 * i);
    double g = v[0], a = v[1], b = v[2], c = v[3], d = v[4], e = v[5], f = v[6];
    if (type == 0) return pow(x, g);
    if (type <= 2) {
        if (a == 0) *ok = 0;
        double base = type == 2 ? c : 0;
        return a != 0 && x >= -b / a ? pow(a * x + b, g) + base : base;
    }
    return x >= d ? pow(a * x + b, g) + e : c * x + f;
}

static int srgb_tone_curve(const struct profile *p, const char *signature) {
    size_t size = 0;
    const unsigned char *curve = find_tag(p, signature, 12, &size);
    if (curve == NULL) return 0;
    int is_table = memcmp(curve, "curv", 4) == 0;
    if (!is_table && memcmp(curve, "para", 4) != 0) return 0;
    int ok = 1;
    for (size_t i = 0; ok && i < sizeof curve_points / sizeof curve_points[0]; i++) {
        double x = curve_points[i], expected = srgb_curve(x);
        double value = is_table ? table_value(curve, size, x, &ok) : parametric_value(curve, size, x, &ok);
        ok = ok && near(value, expected, 0.02 * expected + 0.0005);
    }
    return ok;
}

/* An RGB profile whose header and tag table fit in its bytes. */
static int rgb_profile(const struct profile *p) {
    if (p->bytes == NULL || p->length < HEADER_BYTES + 4) return 0;
    uint32_t declared = be32(p->bytes);
    return declared >= HEADER_BYTES + 4 && declared <= p->length && memcmp(p->bytes + 36, "acsp", 4) == 0 &&
           memcmp(p->bytes + 16, "RGB ", 4) == 0;
}

int icc_needs_srgb_conversion(const unsigned char *bytes, size_t length) {
    struct profile p = {bytes, length};
    if (!rgb_profile(&p)) return 0;
    p.length = be32(bytes);
    static const char *const colorants[3] = {"rXYZ", "gXYZ", "bXYZ"};
    static const char *const curves[3] = {"rTRC", "gTRC", "bTRC"};
    for (int i = 0; i < 3; i++)
        if (!srgb_colorant(&p, colorants[i], srgb_colorants[i]) || !srgb_tone_curve(&p, curves[i])) return 1;
    return 0;
}
