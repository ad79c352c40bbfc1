/*
 * Prepares paths for the tools. shell_arg runs a path through tool_path and then escapes it byte
 * by byte, while the jpeg_ functions only put a format prefix in front. replace_special_char
 * stands apart, rewriting its caller's buffer.
 */
#include "include/ImR.h"
#include "tools/quoting.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace imr {

void escape_shell_arg(const char *src, char *dst) {
    if (*src == '\0') {
        std::strcpy(dst, "''");
        return;
    }
    for (; *src != '\0'; ++src) {
        if (*src == '\n') {
            *dst++ = '\'';
            *dst++ = '\n';
            *dst++ = '\'';
        } else {
            *dst++ = '\\';
            *dst++ = *src;
        }
    }
    *dst = '\0';
}

std::string tool_path(const char *path) {
    if (path[0] == '\0' || path[0] == '/') return path;
    return std::string("./") + path;
}

std::string shell_arg(const char *path) {
    std::string plain = tool_path(path);
    // Newlines are the worst case at three bytes each; the extra three hold the two quotes and
    // terminator of an empty path.
    std::vector<char> escaped(3 * plain.size() + 3);
    escape_shell_arg(plain.c_str(), escaped.data());
    return escaped.data();
}

namespace {

// convert's prefix that names the format of the file it writes
constexpr char kJpegFormat[] = "JPEG:";

}  // namespace

std::string jpeg_output(const std::string &arg) { return kJpegFormat + arg; }

ShellWord jpeg_output(const ShellWord &arg) { return ShellWord(kJpegFormat) + arg; }

std::string jpeg_input(const std::string &arg) { return kJpegFormat + arg; }

}  // namespace imr

namespace {

bool needs_backslash(const char *buf, size_t i) { return buf[i] == '`' && i > 0 && buf[i - 1] != '\\'; }

}  // namespace

extern "C" IMR_EXPORT void replace_special_char(char *buf) {
    size_t n = std::strlen(buf);
    std::string out;
    out.reserve(n + 256);
    for (size_t i = 0; i < n; ++i) {
        if (needs_backslash(buf, i)) out += '\\';
        out += buf[i];
    }
    // The result can be longer than the input, so buf needs room for it: a`b becomes a\`b, four
    // bytes and the terminator.
    std::memcpy(buf, out.c_str(), out.size() + 1);
}
