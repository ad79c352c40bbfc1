// One escaper, a form for each reader: which bytes stay as they are, which
// have a name of their own, and how the others are written in hex.
#include "common/escape.h"

#include <cstddef>

namespace imr {
namespace {

struct Named {
    unsigned char byte;
    const char *text;
};

struct Form {
    const char *quote;              // around the whole, for JSON
    bool utf8;                      // well-formed UTF-8 sequences kept whole, other bytes from 0x80 escaped
    bool (*kept)(unsigned char b);  // a byte written as it is
    const Named *named;             // escapes of their own, checked first; ended by a null text
    const char *hex;                // before the two digits of any other byte
    const char *digits;
};

bool ascii_printable(unsigned char b) { return b >= 0x20 && b < 0x7f; }
bool text_kept(unsigned char b) { return ascii_printable(b) || b == '\n' || b == '\t'; }
bool event_log_kept(unsigned char b) { return b >= 0x20 && b != 0x7f; }
bool all_kept(unsigned char) { return true; }
bool url_kept(unsigned char b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' || b == '.' ||
           b == '_' || b == '~' || b == '/';
}

const Named kLineNames[] = {{'\\', "\\\\"}, {'\n', "\\n"}, {'\t', "\\t"}, {'\r', "\\r"}, {0, nullptr}};
const Named kTextNames[] = {{'\\', "\\\\"}, {'\r', "\\r"}, {0, nullptr}};
const Named kJsonNames[] = {{'"', "\\\""}, {'\\', "\\\\"}, {0, nullptr}};
const Named kHtmlNames[] = {{'&', "&amp;"},  {'<', "&lt;"},   {'>', "&gt;"},
                            {'"', "&quot;"}, {'\'', "&#39;"}, {0, nullptr}};
const Named kNoNames[] = {{0, nullptr}};

const char kLower[] = "0123456789abcdef";
const char kUpper[] = "0123456789ABCDEF";

// By Escape's order.
const Form kForms[] = {
    {"", true, ascii_printable, kLineNames, "\\x", kLower},      // line
    {"", true, text_kept, kTextNames, "\\x", kLower},            // text
    {"", false, event_log_kept, kLineNames, "\\x", kLower},      // event_log
    {"\"", true, ascii_printable, kJsonNames, "\\u00", kLower},  // json
    {"", false, all_kept, kHtmlNames, "", kLower},               // html
    {"", false, url_kept, kNoNames, "%", kUpper},                // url
};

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

void append_byte(const Form &form, unsigned char b, std::string *out) {
    for (const Named *n = form.named; n->text; ++n) {
        if (n->byte == b) {
            *out += n->text;
            return;
        }
    }
    if (form.kept(b)) {
        *out += static_cast<char>(b);
        return;
    }
    *out += form.hex;
    *out += form.digits[b >> 4];
    *out += form.digits[b & 0xF];
}

}  // namespace

std::string escape(const std::string &bytes, Escape target) {
    const Form &form = kForms[static_cast<int>(target)];
    std::string out = form.quote;
    for (size_t i = 0; i < bytes.size();) {
        size_t n = form.utf8 ? utf8_length(bytes, i) : 1;
        if (n > 1) {
            out.append(bytes, i, n);
            i += n;
        } else {
            append_byte(form, static_cast<unsigned char>(bytes[i++]), &out);
        }
    }
    return out + form.quote;
}

}  // namespace imr
