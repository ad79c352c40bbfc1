/*
 * Formats names, sizes and dates for the pages; for names and text the HTML escape runs last, so
 * it also covers what the first pass wrote.
 */
#include "text.h"

#include <cstdio>
#include <ctime>

namespace web {

std::string name_html(const std::string &bytes) { return escape(escape(bytes, Escape::line), Escape::html); }

std::string text_html(const std::string &bytes) { return escape(escape(bytes, Escape::text), Escape::html); }

std::string size_text(uint64_t bytes) {
    static const char *const kUnits[] = {"KB", "MB", "GB", "TB"};
    if (bytes < 1000) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    double value = static_cast<double>(bytes);
    int unit = -1;
    // 1400000 is divided twice, to 1.4 with unit 1, "MB"; the bound on unit stops at "TB".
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
    // A year too large for tm makes gmtime_r return null, which gives "?".
    if (!gmtime_r(&t, &tm) || !std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm)) return "?";
    return text;
}

}  // namespace web
