// Names as text: lines a person reads, and JSON strings.
#include "shared.h"

namespace imr {

// Turns the raw bytes of a name into text, one UTF-8 sequence at a time. For both writers a length
// above 1 means copy the sequence whole, 1 means ASCII that may still need an escape, and 0 means
// escape this one byte. Reading past the end gives 0, which is no continuation byte, so a sequence
// cut short counts as malformed.
size_t utf8_length(const std::string &s, size_t i) {
    auto byte = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    auto tail = [&](size_t k) { return byte(k) >= 0x80 && byte(k) <= 0xBF; };
    unsigned b = byte(i);
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return tail(i + 1) ? 2 : 0;
    // the second byte's range narrows for E0, ED, F0 and F4
    unsigned lo = b == 0xE0 ? 0xA0 : b == 0xF0 ? 0x90 : 0x80;
    // E0 80 would be overlong, ED A0 a surrogate and F4 90 above U+10FFFF, so each gives 0.
    unsigned hi = b == 0xED ? 0x9F : b == 0xF4 ? 0x8F : 0xBF;
    bool second = byte(i + 1) >= lo && byte(i + 1) <= hi;
    if (b >= 0xE0 && b <= 0xEF) return second && tail(i + 2) ? 3 : 0;
    if (b >= 0xF0 && b <= 0xF4) return second && tail(i + 2) && tail(i + 3) ? 4 : 0;
    return 0;
}

std::string hex_escape(const char *prefix, unsigned char byte) {
    static const char kDigits[] = "0123456789abcdef";
    return std::string(prefix) + kDigits[byte >> 4] + kDigits[byte & 0xF];
}

namespace {

std::string escaped(unsigned char b) {
    switch (b) {
        case '\\':
            return "\\\\";
        case '\n':
            return "\\n";
        case '\t':
            return "\\t";
        case '\r':
            return "\\r";
        default:
            return hex_escape("\\x", b);
    }
}

}  // namespace

std::string printable(const std::string &bytes, bool keep_lines) {
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        size_t n = utf8_length(bytes, i);
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        bool plain =
            n > 1 || (n == 1 && b >= 0x20 && b != 0x7F && b != '\\') || (keep_lines && (b == '\n' || b == '\t'));
        if (!plain) {
            out += escaped(b);
            // n may be 0 here, and the loop would then never move on. The next byte is judged
            // afresh: C3 41 comes out as \xc3A.
            n = 1;
        } else {
            out.append(bytes, i, n);
        }
        i += n;
    }
    return out;
}

// A byte outside well-formed UTF-8 reads as Latin-1 there.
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

}  // namespace imr
