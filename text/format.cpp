/*
 * Measures printf-style text first, then writes it into a buffer that fits.
 */
#include "text/format.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace imr {

// The measuring pass uses up args, hence the copy; a formatting error gives an empty string.
std::string format(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::vector<char> text(n > 0 ? static_cast<size_t>(n) + 1 : 1, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size(), fmt, again);
    va_end(again);
    return std::string(text.data(), text.size() - 1);
}

}  // namespace imr
