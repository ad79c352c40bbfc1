// Tools run through the platform's program runner (dulk_exec), for the
// library calls whose interface names it: standard output flushed first,
// as for every run of the library's own runner, and the argument list ended
// for the caller.
#pragma once

#include "platform/include/oStrel_platform.h"

#include <cstdio>

namespace imr {

// dulk_exec's result for program with the arguments (C strings).
template <typename... Args>
int run_on_platform(const char *program, Args... args) {
    std::fflush(stdout);
    return dulk_exec(0, 0, 0, program, static_cast<const char *>(args)..., static_cast<char *>(nullptr));
}

}  // namespace imr
