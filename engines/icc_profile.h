/* Whether a photo's ICC profile asks for its colours to be converted
 * before its thumbnails are shown as sRGB. */
#ifndef IMR_ENGINES_ICC_PROFILE_H
#define IMR_ENGINES_ICC_PROFILE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 for a well-formed RGB profile that is not sRGB, else 0 (sRGB, another
 * colour space, or bytes that are no profile: those are shown as they are).
 * A profile counts as sRGB when its three colorants are sRGB's primaries
 * (adapted to D50, as profiles hold them) and its three tone curves follow
 * sRGB's; a profile without colorants or curves (one of tables) does not. */
int icc_needs_srgb_conversion(const unsigned char *profile, size_t length);

#ifdef __cplusplus
}
#endif

#endif
