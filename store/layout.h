// The names a folder's store is made of.
#pragma once

#include "include/ImR.h"

namespace imr {

constexpr const char *kThumbDir = IMR_THUMB_DIR;
constexpr const char *kDescDir = IMR_DESC_DIR;
constexpr const char *kSmallThumb = IMR_SMALL_THUMB;
constexpr const char *kLargeThumb = IMR_LARGE_THUMB;
constexpr const char *kExifSuffix = IMR_EXIF_SUFFIX;
constexpr const char *kCountFile = IMR_COUNT_FILE;
constexpr const char *kLockFile = IMR_LOCK_FILE;

}  // namespace imr
