// The size probe of the editing commands: identify prints "WxH" and the two
// numbers go back to the caller as text.
#include "include/ImR.h"
#include "text/format.h"
#include "tools/quoting.h"
#include "tools/runner.h"
#include "tools/tools.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// At most 15 characters of the first line the tool prints.
constexpr int kMostRead = 15;

// Copies the part [begin, end) into buf as text, cut to size - 1
// characters.  A buffer of no bytes is left alone.
void copy_part(const char *begin, const char *end, char *buf, int size) {
    if (size <= 0) return;
    size_t n = static_cast<size_t>(end - begin);
    if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
    std::memcpy(buf, begin, n);
    buf[n] = '\0';
}

// Splits text at 'x', empty parts not counted, and hands out the first
// two parts; a missing part leaves its buffer as it was.
void split_size(const char *text, char *width, int width_size, char *height, int height_size) {
    struct Out {
        char *buf;
        int size;
    } outs[] = {{width, width_size}, {height, height_size}};
    const char *p = text;
    for (const Out &out : outs) {
        while (*p == 'x') ++p;
        if (*p == '\0') return;
        const char *end = std::strchr(p, 'x');
        if (!end) end = p + std::strlen(p);
        copy_part(p, end, out.buf, out.size);
        p = end;
    }
}

}  // namespace

extern "C" IMR_EXPORT int get_img_size(const char *path, char *width, int width_size, char *height, int height_size) {
    if (!path || !width || !height) return -1;
    // no shell: the path reaches identify as one argument, whatever it holds
    std::string out;
    if (imr::run_program({imr::tools::kIdentify, "-format", "%wx%h", imr::tool_path(path)}, &out) < 0 || out.empty())
        return -1;
    // the first line, as fgets would read it into kMostRead bytes; Debian's
    // identify ends "%wx%h" without a line end: only a line end is dropped,
    // never a digit
    std::string line = out.substr(0, std::min(out.find('\n'), static_cast<size_t>(kMostRead)));
    split_size(line.c_str(), width, width_size, height, height_size);
    return 0;
}
