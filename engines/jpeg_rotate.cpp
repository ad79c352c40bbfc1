// Turns a JPEG upright from the EXIF orientation of a probe file.
#include "include/ImR.h"
#include "engines/orientation.h"
#include "tools/platform_runner.h"
#include "store/dirs.h"
#include "text/format.h"
#include "tools/quoting.h"
#include "tools/runner.h"
#include "tools/tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

using imr::Turn;

int run_turn(const Turn &turn, const std::string &image, const std::string &turned) {
    const char *convert = imr::tools::kConvert;
    if (turn.angle) return imr::run_on_platform(convert, turn.option, turn.angle, image.c_str(), turned.c_str());
    return imr::run_on_platform(convert, turn.option, image.c_str(), turned.c_str());
}

// The second ':'-field of the first line holding "Orientation:", as
// "grep Orientation: | cut -d: -f2 | head -c 7" would give it; false when
// no line holds it.
bool orientation_field(const std::string &report, std::string *field) {
    size_t at = report.find("Orientation:");
    if (at == std::string::npos) return false;
    size_t line = report.rfind('\n', at);
    size_t start = report.find(':', line == std::string::npos ? 0 : line + 1) + 1;
    size_t end = report.find_first_of(":\n", start);
    *field = report.substr(start, std::min<size_t>(end == std::string::npos ? std::string::npos : end - start, 7));
    return true;
}

// The orientation jhead reports for probe, or fallback when there is no
// probe file, jhead cannot start or reports none.  jhead runs without a
// shell, so the probe's name reaches it whole, and its report is filtered
// here rather than by grep and cut.
int probe_orientation(const char *probe, int fallback) {
    struct stat st;
    std::string report, field;
    if (!probe || stat(probe, &st) != 0) return fallback;
    if (imr::run_program({imr::tools::kJhead, imr::tool_path(probe)}, &report) < 0) return fallback;
    if (!orientation_field(report, &field)) return fallback;
    return static_cast<int>(std::strtol(field.c_str(), nullptr, 10));
}

// Holds the turned image's name beside the image, exclusively and private
// until it replaces the image: the name made from the time when it is
// free, else a unique one after it, so that nothing planted under a name it
// can guess either is written through or keeps the image from being turned.
// Nothing when no name can be had.
imr::HeldFile hold_turned(const char *image) {
    std::string name = imr::format("%s%s%ld", image, imr::tools::kTurnedMark, static_cast<long>(std::time(nullptr)));
    imr::HeldFile turned = imr::hold_new_file(name);
    return turned.ok() ? std::move(turned) : imr::hold_temp_file((name + ".XXXXXX").c_str());
}

}  // namespace

// The turned image takes the image's permission bits (never a set-id bit),
// once it has replaced the image.
extern "C" IMR_EXPORT int jpeg_rotate(const char *image, int default_orientation, const char *probe) {
    const Turn *turn = imr::turn_for(probe_orientation(probe, default_orientation));
    struct stat st;
    if (!turn || !image || stat(image, &st) != 0) return -1;
    imr::HeldFile turned = hold_turned(image);
    if (!turned.ok()) return -1;
    int result = run_turn(*turn, imr::tool_path(image), imr::jpeg_output(imr::tool_path(turned.name().c_str())));
    if (result >= 0) turned.place(AT_FDCWD, image, st.st_mode & 0777);
    return result;
}
