// The platform's INI reader on any file.  The input is a byte for the
// buffer size, a section name and a key name, each ended by a newline,
// then the file.  The value found must be trimmed and one line; the copy
// into the buffer must fit it and say how much it wrote.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/include/oStrel_platform.h"
#include "platform/ini/ini.h"

namespace {

// The file handed to the reader: a memory file, rewritten for each input.
struct MemoryFile {
    int fd = memfd_create("imr-fuzz-ini", MFD_CLOEXEC);
    std::string path = "/proc/self/fd/" + std::to_string(fd);

    void hold(const uint8_t *data, size_t size) {
        if (fd < 0 || ftruncate(fd, 0) != 0) std::abort();
        if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    }
};

// The text up to the next newline of [*at, end), past which *at moves.
std::string take_line(const uint8_t **at, const uint8_t *end) {
    const uint8_t *newline = static_cast<const uint8_t *>(std::memchr(*at, '\n', static_cast<size_t>(end - *at)));
    const uint8_t *stop = newline ? newline : end;
    std::string line(reinterpret_cast<const char *>(*at), static_cast<size_t>(stop - *at));
    *at = newline ? newline + 1 : end;
    return line;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static MemoryFile file;
    if (size < 1) return 0;
    const int buffer_size = data[0];
    const uint8_t *at = data + 1, *end = data + size;
    const std::string section = take_line(&at, end);
    const std::string key = take_line(&at, end);
    file.hold(at, static_cast<size_t>(end - at));

    std::optional<std::string> value = ini::lookup(file.path.c_str(), section.c_str(), key.c_str());
    if (value && !value->empty() && (is_blank(value->front()) || is_blank(value->back()))) std::abort();
    if (value && value->find('\n') != std::string::npos) std::abort();

    // exactly buffer_size bytes, so that a write past them shows
    std::unique_ptr<char[]> buffer(new char[buffer_size > 0 ? buffer_size : 1]);
    int n =
        GetPrivateProfileString(section.c_str(), key.c_str(), "fallback", buffer.get(), buffer_size, file.path.c_str());
    if (buffer_size == 0) {
        if (n != 0) std::abort();
        return 0;
    }
    // the value (or the default) up to its first NUL, cut to the buffer
    std::string expected = value ? value->c_str() : "fallback";
    expected = expected.substr(0, static_cast<size_t>(buffer_size - 1));
    if (n != static_cast<int>(expected.size()) || expected != buffer.get()) std::abort();
    return 0;
}
