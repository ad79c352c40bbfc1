// Names as text for a table or for JSON, times as dates, file contents.
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>

#include "cli.h"

namespace imr {
namespace {

// The length of the well-formed UTF-8 sequence at s[i] (RFC 3629: no
// overlong forms, no surrogates, nothing above U+10FFFF), 0 if none.
size_t utf8_length(const std::string &s, size_t i) {
    auto byte = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    auto tail = [&](size_t k) { return byte(k) >= 0x80 && byte(k) <= 0xBF; };
    unsigned b = byte(i);
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return tail(i + 1) ? 2 : 0;
    // the second byte's range narrows for E0, ED, F0 and F4
    unsigned lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
    unsigned hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
    bool second = byte(i + 1) >= lo && byte(i + 1) <= hi;
    if (b >= 0xE0 && b <= 0xEF) return second && tail(i + 2) ? 3 : 0;
    if (b >= 0xF0 && b <= 0xF4) return second && tail(i + 2) && tail(i + 3) ? 4 : 0;
    return 0;
}

// prefix followed by the byte as two lower-case hex digits
std::string hex_escape(const char *prefix, unsigned char byte) {
    static const char kDigits[] = "0123456789abcdef";
    return std::string(prefix) + kDigits[byte >> 4] + kDigits[byte & 0xF];
}

// Copies s, replacing what `escape` returns a text for; the rest of each
// well-formed UTF-8 sequence is copied as it is.
template <typename Escape>
std::string transcribe(const std::string &s, Escape escape) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        size_t n = utf8_length(s, i);
        unsigned char b = static_cast<unsigned char>(s[i]);
        if (n == 1 && b >= 0x20 && b != 0x7F && b != '"' && b != '\\') {
            out += s[i++];
        } else if (n > 1) {
            out.append(s, i, n);
            i += n;
        } else {
            out += escape(b);
            ++i;
        }
    }
    return out;
}

}  // namespace

// A JSON string.  JSON text must be Unicode while a name is just bytes:
// well-formed UTF-8 goes out as it is; quote and backslash are escaped;
// control bytes and DEL become \u00XX; so does every byte that is not
// part of well-formed UTF-8, which reads the name as Latin-1 there.  A
// reader that maps each \u00XX back to the byte XX gets the name's exact
// bytes.
std::string json_string(const std::string &bytes) {
    return "\"" + transcribe(bytes, [](unsigned char b) {
               if (b == '"') return std::string("\\\"");
               if (b == '\\') return std::string("\\\\");
               return hex_escape("\\u00", b);
           }) + "\"";
}

// A name for one line of a table: backslash and control bytes as C writes
// them (\\, \n, \t, \xNN), bytes outside well-formed UTF-8 as \xNN.
std::string printable(const std::string &bytes) {
    return transcribe(bytes, [](unsigned char b) {
        switch (b) {
        case '"': return std::string("\"");
        case '\\': return std::string("\\\\");
        case '\n': return std::string("\\n");
        case '\t': return std::string("\\t");
        default: return hex_escape("\\x", b);
        }
    });
}

std::string iso_utc(int32_t seconds) {
    std::time_t t = seconds;
    std::tm tm = {};
    char buf[32];
    if (!gmtime_r(&t, &tm) || !std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm)) return "?";
    return buf;
}

bool same_content(const std::string &a, const std::string &b) {
    struct stat sa, sb;
    if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0 || sa.st_size != sb.st_size) return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    return std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(fb), std::istreambuf_iterator<char>());
}

bool is_placeholder(const std::string &path) {
    static const char *const kPictures[] = {"/home/httpd/v3_menu/pic/s100photo.png",
                                            "/home/httpd/v3_menu/pic/s800photo.png",
                                            "/home/httpd/v3_menu/pic/defaultphoto.png"};
    for (const char *picture : kPictures)
        if (same_content(path, picture)) return true;
    return false;
}

}  // namespace imr
