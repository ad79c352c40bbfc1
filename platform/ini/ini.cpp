/*
 * Each lookup scans the file from the top, line by line, and stops at the first match; nothing is
 * kept between calls, so an edited file takes effect on the next one.
 */
#include "platform/ini/ini.h"

#include <strings.h>

#include <cstdio>

namespace ini {
namespace {

std::string trimmed(const std::string &s) {
    const char *blanks = " \t\r\n";
    size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    size_t last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

bool same_name(const std::string &a, const char *b) { return strcasecmp(a.c_str(), b) == 0; }

bool read_line(FILE *f, std::string *line) {
    line->clear();
    int c;
    while ((c = std::fgetc(f)) != EOF && c != '\n') line->push_back(static_cast<char>(c));
    // A last line without a newline still counts; a blank line also gives true, so only the real
    // end of the file stops the caller's loop.
    return c != EOF || !line->empty();
}

// Section header "[name]": sets *name and returns true.
bool section_header(const std::string &line, std::string *name) {
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
    *name = trimmed(line.substr(1, line.size() - 2));
    return true;
}

}  // namespace

std::optional<std::string> lookup(const char *file, const char *section, const char *key) {
    if (!file || !section || !key) return std::nullopt;
    FILE *f = std::fopen(file, "re");
    if (!f) return std::nullopt;
    std::optional<std::string> value;
    std::string raw, current;
    bool in_section = false;
    while (!value && read_line(f, &raw)) {
        std::string line = trimmed(raw);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (section_header(line, &current)) {
            // Judged anew at each header, so a section that appears twice is searched in both
            // places.
            in_section = same_name(current, section);
            continue;
        }
        // Only the first '=' splits, so "path = /a=b" gives "/a=b". A key with nothing after the
        // '=' gives an empty string, which still ends the scan and differs from a missing key.
        size_t eq = line.find('=');
        if (in_section && eq != std::string::npos && same_name(trimmed(line.substr(0, eq)), key))
            value = trimmed(line.substr(eq + 1));
    }
    std::fclose(f);
    return value;
}

}  // namespace ini
