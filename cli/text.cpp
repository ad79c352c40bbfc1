// Names as JSON strings, times as dates.
#include <ctime>

#include "cli.h"

namespace imr {

// A JSON string.  JSON text must be Unicode while a name is just bytes:
// well-formed UTF-8 goes out as it is; quote and backslash are escaped;
// control bytes and DEL become \u00XX; so does every byte that is not
// part of well-formed UTF-8, which reads the name as Latin-1 there.  A
// reader that maps each \u00XX back to the byte XX gets the name's exact
// bytes.
std::string json_string(const std::string &bytes) {
    std::string out = "\"";
    for (size_t i = 0; i < bytes.size();) {
        size_t n = utf8_length(bytes, i);
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (n > 1 || (n == 1 && b >= 0x20 && b != 0x7F && b != '"' && b != '\\')) {
            out.append(bytes, i, n);
            i += n;
            continue;
        }
        out += b == '"' ? "\\\"" : b == '\\' ? "\\\\" : hex_escape("\\u00", b);
        ++i;
    }
    return out + "\"";
}

std::string iso_utc(int32_t seconds) {
    std::time_t t = seconds;
    std::tm tm = {};
    char buf[32];
    if (!gmtime_r(&t, &tm) || !std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm)) return "?";
    return buf;
}

}  // namespace imr
