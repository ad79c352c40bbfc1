#include "tests/support/images.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char **environ;

namespace images {
namespace {

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void spill(const std::string &path, const std::string &data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
}

bool is_red(const std::string &txt_line) {
    int r = 0, g = 0, b = 0;
    size_t open = txt_line.find('(');
    if (open == std::string::npos || std::sscanf(txt_line.c_str() + open, "(%d,%d,%d", &r, &g, &b) != 3)
        return false;
    return r > 180 && g < 90 && b < 90;
}

// What a successful run printed, an empty string after a failure.
std::string output(const std::vector<std::string> &argv, const std::string &input = "") {
    Result r = run(argv, input);
    return r.status == 0 ? r.out : std::string();
}

std::string drain(int fd) {
    std::string text;
    char buf[65536];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

}  // namespace

Result run(const std::vector<std::string> &argv, const std::string &input) {
    Result result;
    int out[2], err[2];
    if (pipe(out) != 0) return result;
    if (pipe(err) != 0) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    for (int fd : {out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char *> args;
    for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    int started = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    // stderr is small in every use here; read stdout first, then stderr
    result.out = drain(out[0]);
    result.err = drain(err[0]);
    int status = 0;
    if (started == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    return result;
}

void make_marked(const std::string &path, int width, int height, const char *format) {
    std::string block = "rectangle 0,0 " + std::to_string(width / 4 - 1) + "," + std::to_string(height / 4 - 1);
    std::string data = output({"/usr/bin/convert", "-size", std::to_string(width) + "x" + std::to_string(height),
                            "xc:white", "-fill", "red", "-draw", block, std::string(format) + ":-"});
    if (data.empty()) throw std::runtime_error("cannot draw " + path);
    spill(path, data);
}

void make_animated_gif(const std::string &path, int width, int height, int frames) {
    static const char *const colours[] = {"xc:red", "xc:green", "xc:blue"};
    std::vector<std::string> argv = {"/usr/bin/convert", "-delay", "10", "-size",
                                     std::to_string(width) + "x" + std::to_string(height)};
    for (int i = 0; i < frames; ++i) argv.push_back(colours[i % 3]);
    argv.insert(argv.end(), {"-loop", "0", "GIF:-"});
    std::string data = output(argv);
    if (data.empty()) throw std::runtime_error("cannot draw " + path);
    spill(path, data);
}

Size size_of(const std::string &path) {
    std::vector<std::string> found = lines(output({"/usr/bin/identify", "-format", "%w %h\n", "-"}, path));
    Size size;
    if (found.empty() || std::sscanf(found[0].c_str(), "%d %d", &size.width, &size.height) != 2) return {};
    return size;
}

int frame_count(const std::string &path) {
    return static_cast<int>(lines(output({"/usr/bin/identify", "-format", "%w %h\n", "-"}, path)).size());
}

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
            if (line.rfind(corner.prefix, 0) == 0 && is_red(line)) found += (found.empty() ? "" : ",") + std::string(corner.name);
    return found;
}

void set_orientation(const std::string &path, int orientation) {
    std::string jpeg = slurp(path);
    if (jpeg.size() < 2 || static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8)
        throw std::runtime_error(path + " is no JPEG");
    // APP1 "Exif": a little-endian TIFF block whose IFD0 holds one entry,
    // Orientation (0x0112), SHORT, count 1.
    const unsigned char app1[] = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                                  1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0,
                                  static_cast<unsigned char>(orientation), 0, 0, 0, 0, 0, 0, 0};
    static_assert(sizeof app1 == 36, "APP1 marker, length 34");
    jpeg.insert(2, reinterpret_cast<const char *>(app1), sizeof app1);
    spill(path, jpeg);
}

}  // namespace images
