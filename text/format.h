// Text of any length, printf-style.
#pragma once

#include <string>

namespace imr {

// printf into a string of the length needed.
std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace imr
