// The tools the library runs, where they lie, and the fixed values their
// commands and the store share: one table for every area.
#pragma once

#include "places.h"

namespace imr::tools {

// The tools' paths are constant arrays, so that each can stand as a word
// of a shell line (tools/shell_line.h).

// ImageMagick under the kit's policy
constexpr char kConvert[] = IMR_PLACE_TOOL_DIR "/convert";
constexpr char kIdentify[] = IMR_PLACE_TOOL_DIR "/identify";
constexpr char kComposite[] = IMR_PLACE_TOOL_DIR "/composite";
// camera RAW previews, JPEG decoding and encoding, EXIF, GIF frames
constexpr char kDcraw[] = IMR_PLACE_TOOL_DIR "/dcraw";
constexpr char kDjpeg[] = IMR_PLACE_TOOL_DIR "/djpeg";
constexpr char kCjpeg[] = IMR_PLACE_TOOL_DIR "/cjpeg";
constexpr char kJhead[] = IMR_PLACE_TOOL_DIR "/jhead";
constexpr char kGifinter[] = IMR_PLACE_TOOL_DIR "/gifinter";
constexpr char kGifrsize[] = IMR_PLACE_TOOL_DIR "/gifrsize";
// the shell and the system's helpers
constexpr char kShell[] = "/bin/sh";
constexpr char kGrep[] = "/bin/grep";
constexpr char kAwk[] = "/bin/awk";
constexpr char kRm[] = "/bin/rm";
constexpr char kLn[] = "/bin/ln";

// The sRGB profile thumbnails of photos in other colour spaces are
// converted to (Debian's colord-data).
constexpr const char *kSrgbProfile = "/usr/share/color/icc/colord/sRGB.icc";

// The daemon's init script, which wakes it.
constexpr const char *kInitScript = IMR_PLACE_INIT_SCRIPT;

// The quality of every JPEG thumbnail, and of the JPEG made from a BMP.
constexpr int kJpegQuality = 85;
constexpr int kBmpJpegQuality = 95;

// The resampling filter of the thumbnails our programs build, a third
// cheaper than convert's own (Lanczos) and within 0.01 RMSE of it.
constexpr const char *kFastFilter = "Triangle";

// The placeholder pictures that stand in for thumbnails.
constexpr const char *kPlaceholder100 = IMR_PLACE_PLACEHOLDER_DIR "/s100photo.png";
constexpr const char *kPlaceholder800 = IMR_PLACE_PLACEHOLDER_DIR "/s800photo.png";
constexpr const char *kPlaceholderDefault = IMR_PLACE_PLACEHOLDER_DIR "/defaultphoto.png";

// The temp area (a link to the directory beside the default share) and
// the name templates of the files builders keep there.
constexpr const char *kTempArea = "/share/.@__thumb_tmp";
constexpr const char *kTempAreaName = ".@__thumb_tmp";
constexpr const char *kOldCopy = "/share/.@__thumb_tmp/old-XXXXXX";
constexpr const char *kNewThumb = "/share/.@__thumb_tmp/new-XXXXXX";
constexpr const char *kBmpJpeg = "/share/.@__thumb_tmp/bmp-XXXXXX";
constexpr const char *kSideFile = "/share/.@__thumb_tmp/dulk-exif-XXXXXX";
constexpr const char *kDiscarded = "/share/.@__thumb_tmp/thumb-XXXXXX";
// the templates of the files a builder holds while it builds
constexpr const char *kBuilderFiles[] = {kOldCopy, kNewThumb, kBmpJpeg, kSideFile};
// what a turned image is called beside the image until it replaces it
constexpr const char *kTurnedMark = ".rotate.";
// the engines' size probes
constexpr const char *kProbeFile = "/tmp/jhead-tmp-XXXXXX";

}  // namespace imr::tools
