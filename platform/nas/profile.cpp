// INI reads of the platform library: GetPrivateProfileString and the
// default share name.
#include "platform/include/oStrel_platform.h"
#include "platform/ini/ini.h"

#include <cstring>

namespace {

constexpr const char *kPlatformConf = "/etc/config/nas.conf";
// Get_Default_Share_Name takes no size, so its caller's buffer must hold 65 bytes: 64 characters
// and the terminator.
constexpr int kShareNameSize = 65;

// Returns the bytes copied without the terminator: "Photos" into a buffer of 4 gives "Pho" and 3.
// With a null buffer or a size below 1 nothing is written and the result is 0.
int copy_cut(const char *text, char *buffer, int buffer_size) {
    if (!buffer || buffer_size <= 0) return 0;
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(buffer_size - 1)) n = static_cast<size_t>(buffer_size - 1);
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

}  // namespace

extern "C" NAS_EXPORT int GetPrivateProfileString(const char *section, const char *key, const char *default_value,
                                                  char *buffer, int buffer_size, const char *file) {
    std::optional<std::string> value = ini::lookup(file, section, key);
    // A value that was found but is empty still counts; only a missing one takes the default.
    if (value) return copy_cut(value->c_str(), buffer, buffer_size);
    return copy_cut(default_value ? default_value : "", buffer, buffer_size);
}

extern "C" NAS_EXPORT int Get_Default_Share_Name(const char *key, const char *default_name, char *name) {
    return GetPrivateProfileString("Shares", key, default_name, name, kShareNameSize, kPlatformConf);
}
