/*
 * Passes printed lines straight to stdio, which does the buffering.
 */
#include "text/print.h"

#include <cstdarg>
#include <cstdio>

namespace imr {

void print(Stream to, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::vfprintf(to == Stream::kOut ? stdout : stderr, fmt, args);
    va_end(args);
}

// Nothing may change errno before this call.
void print_errno(const char *prefix) { std::perror(prefix); }

}  // namespace imr
