// Turns a JPEG upright from the EXIF orientation of a probe file.
#include "include/ImR.h"
#include "platform/include/oStrel_platform.h"
#include "store/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// convert's option for each orientation that needs a turn.  The angle of
// -rotate is an argument of its own: convert takes no "-rotate 90" word.
struct Turn {
    int orientation;
    const char *option;
    const char *angle;
};

const Turn kTurns[] = {
    {2, "-flop", nullptr},  {3, "-rotate", "180"},      {4, "-flip", nullptr}, {5, "-transpose", nullptr},
    {6, "-rotate", "90"},   {7, "-transverse", nullptr}, {8, "-rotate", "270"},
};

const Turn *turn_for(int orientation) {
    for (const Turn &turn : kTurns)
        if (turn.orientation == orientation) return &turn;
    return nullptr;
}

int run_turn(const Turn &turn, const std::string &image, const std::string &turned) {
    const char *convert = "/usr/local/sbin/convert";
    char *end = nullptr;
    std::fflush(stdout);
    if (turn.angle)
        return dulk_exec(0, 0, 0, convert, turn.option, turn.angle, image.c_str(), turned.c_str(), end);
    return dulk_exec(0, 0, 0, convert, turn.option, image.c_str(), turned.c_str(), end);
}

// The orientation jhead reports for probe, or fallback when there is no
// probe file, the probe cannot run or it prints nothing.
int probe_orientation(const char *probe, int fallback) {
    struct stat st;
    if (!probe || stat(probe, &st) != 0) return fallback;
    std::string command = imr::format("/usr/local/sbin/jhead %s | /bin/grep Orientation: | /bin/cut -d: -f2",
                                      imr::shell_arg(probe).c_str());
    FILE *pipe = imr::open_pipe(command);
    if (!pipe) return fallback;
    char line[8];
    int orientation = fallback;
    if (std::fgets(line, sizeof line, pipe)) orientation = static_cast<int>(std::strtol(line, nullptr, 10));
    pclose(pipe);
    return orientation;
}

// Creates the turned image's name beside the image, exclusively, so that
// nothing planted under that name is written through.
bool reserve(const std::string &name) {
    int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool holds_image(const std::string &name) {
    struct stat st;
    return stat(name.c_str(), &st) == 0 && st.st_size > 0;
}

}  // namespace

extern "C" IMR_EXPORT int jpeg_rotate(const char *image, int default_orientation, const char *probe) {
    const Turn *turn = turn_for(probe_orientation(probe, default_orientation));
    if (!turn || !image) return -1;
    std::string turned = imr::format("%s.rotate.%ld", image, static_cast<long>(std::time(nullptr)));
    if (!reserve(turned)) return -1;
    int result = run_turn(*turn, imr::tool_path(image), imr::tool_path(turned.c_str()));
    if (result >= 0 && holds_image(turned))
        std::rename(turned.c_str(), image);
    else
        unlink(turned.c_str());
    return result;
}
