// Shared by the editing commands.
#pragma once

#include <cstring>
#include <string>

#include "tools/quoting.h"
#include "tools/tools.h"

namespace imr {

// The text of a request's path field: up to its first NUL, or the whole
// field when it holds none.
template <size_t N>
std::string request_text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// A path field as it reaches a tool run without a shell: "./" before a
// relative path, so that neither a leading '-' nor a prefix such as "msl:"
// changes what the tool does with it.
template <size_t N>
std::string request_path(const char (&field)[N]) {
    return tool_path(request_text(field).c_str());
}

// What a run through dulk_exec means to the caller: a negative result is a
// run that failed, anything else success.
inline int run_result(int exec_result) { return exec_result < 0 ? -1 : 0; }

}  // namespace imr
