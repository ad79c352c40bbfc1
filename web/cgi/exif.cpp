/*
 * Reads jhead's text report through one line walker that hands each labelled line to a callback,
 * whose return value says whether to go on. Collecting the lines runs to the end, while the search
 * for the date stops at the first date line.
 */
#include "exif.h"

#include <cstdio>
#include <ctime>

namespace web {
namespace {

std::string trimmed(const std::string &text) {
    // With blanks alone both searches give npos, so testing start covers both.
    size_t start = text.find_first_not_of(" \t\r"), end = text.find_last_not_of(" \t\r");
    return start == std::string::npos ? "" : text.substr(start, end - start + 1);
}

// The line at start as label and value; false when it has no ':' or
// either is empty.
bool line_at(const std::string &text, size_t start, size_t end, ExifLine *out) {
    size_t colon = text.find(':', start);
    // The search may run on into later lines, hence the test against end. Splitting at the first
    // colon keeps those of "2019:07:04 12:34:56" in the value.
    if (colon == std::string::npos || colon >= end) return false;
    out->label = trimmed(text.substr(start, colon - start));
    out->value = trimmed(text.substr(colon + 1, end - colon - 1));
    return !out->label.empty() && !out->value.empty();
}

// Calls each(line) for the report's lines until it returns false.
template <typename Each>
void for_lines(const std::string &text, Each each) {
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ExifLine line;
        if (line_at(text, start, end, &line) && !each(line)) return;
        start = end + 1;
    }
}

}  // namespace

std::vector<ExifLine> exif_lines(const std::string &text) {
    std::vector<ExifLine> lines;
    for_lines(text, [&](const ExifLine &line) {
        lines.push_back(line);
        return true;
    });
    return lines;
}

int64_t taken_time(const std::string &text) {
    int64_t seconds = -1;
    for_lines(text, [&](const ExifLine &line) {
        if (line.label != kTakenLabel) return true;
        std::tm tm = {};
        char rest = 0;
        // The final %c catches trailing text: a clean date converts 6 fields, one with anything
        // after it 7 and is refused.
        int n = std::sscanf(line.value.c_str(), "%4d:%2d:%2d %2d:%2d:%2d%c", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                            &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &rest);
        bool sane = n == 6 && tm.tm_year >= 1800 && tm.tm_mon >= 1 && tm.tm_mon <= 12 && tm.tm_mday >= 1 &&
                    tm.tm_mday <= 31 && tm.tm_hour < 24 && tm.tm_min < 60 && tm.tm_sec < 61;
        if (sane) {
            // struct tm counts years from 1900 and months from 0, so 2019:07 becomes 119 and 6.
            tm.tm_year -= 1900;
            tm.tm_mon -= 1;
            seconds = static_cast<int64_t>(timegm(&tm));
        }
        // Stops even when the date was impossible, leaving -1.
        return false;
    });
    return seconds;
}

std::string taken_text(const std::string &value) {
    std::string text = value;
    if (text.size() >= 10 && text[4] == ':' && text[7] == ':') text[4] = text[7] = '-';
    return text;
}

}  // namespace web
