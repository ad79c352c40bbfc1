#include "text.h"

#include <cstdio>
#include <ctime>

namespace web {
namespace {

std::string hex(const char *prefix, unsigned char byte, const char *digits = "0123456789abcdef") {
    std::string out = prefix;
    out += digits[byte >> 4];
    out += digits[byte & 15];
    return out;
}

// Escapes of shown(); keep_lines leaves line ends and tabs as they are.
std::string shown_text(const std::string &bytes, bool keep_lines) {
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        size_t n = utf8_length(bytes, i);
        if (n > 1 || (n == 1 && b >= 0x20 && b != 0x7f && b != '\\')) {
            out.append(bytes, i, n);
            i += n;
            continue;
        }
        if (keep_lines && (b == '\n' || b == '\t'))
            out += static_cast<char>(b);
        else
            out += b == '\\' ? "\\\\" : b == '\n' ? "\\n" : b == '\t' ? "\\t" : b == '\r' ? "\\r" : hex("\\x", b);
        ++i;
    }
    return out;
}

}  // namespace

size_t utf8_length(const std::string &s, size_t i) {
    auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b = at(i);
    if (b < 0x80) return 1;
    size_t n = b >= 0xc2 && b <= 0xdf ? 2 : b >= 0xe0 && b <= 0xef ? 3 : b >= 0xf0 && b <= 0xf4 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((at(i + k) & 0xc0) != 0x80) return 0;
    unsigned char second = at(i + 1);
    if ((b == 0xe0 && second < 0xa0) || (b == 0xed && second > 0x9f) || (b == 0xf0 && second < 0x90) ||
        (b == 0xf4 && second > 0x8f))
        return 0;
    return n;
}

std::string shown(const std::string &bytes) { return shown_text(bytes, false); }

std::string html(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string name_html(const std::string &bytes) { return html(shown(bytes)); }

std::string text_html(const std::string &bytes) { return html(shown_text(bytes, true)); }

std::string url_encode(const std::string &bytes) {
    std::string out;
    for (char c : bytes) {
        unsigned char b = static_cast<unsigned char>(c);
        bool plain = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
                     b == '.' || b == '_' || b == '~' || b == '/';
        if (plain)
            out += c;
        else
            out += hex("%", b, "0123456789ABCDEF");
    }
    return out;
}

std::string json_string(const std::string &bytes) {
    std::string out = "\"";
    for (size_t i = 0; i < bytes.size();) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        size_t n = utf8_length(bytes, i);
        if (n > 1 || (n == 1 && b >= 0x20 && b != 0x7f && b != '"' && b != '\\')) {
            out.append(bytes, i, n);
            i += n;
            continue;
        }
        out += b == '"' ? "\\\"" : b == '\\' ? "\\\\" : hex("\\u00", b);
        ++i;
    }
    return out + "\"";
}

std::string size_text(uint64_t bytes) {
    static const char *const kUnits[] = {"KB", "MB", "GB", "TB"};
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    double value = static_cast<double>(bytes);
    int unit = -1;
    while (value >= 1000 && unit < 3) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
    return text;
}

std::string date_text(int64_t seconds) {
    std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm = {};
    char text[32];
    if (!gmtime_r(&t, &tm) || !std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm)) return "?";
    return text;
}

}  // namespace web
