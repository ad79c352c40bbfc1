// Tools run through the platform's program runner (dulk_exec), for the
// library calls whose interface names it: called in a child process set up
// as every tool's (tools/runner.h), with the argument list ended for the
// caller.
#pragma once

#include "platform/include/oStrel_platform.h"
#include "tools/runner.h"

namespace imr {

// dulk_exec's result for program with the arguments (C strings).
template <typename... Args>
int run_on_platform(const char *program, Args... args) {
    auto call = [&] {
        return dulk_exec(0, 0, 0, program, static_cast<const char *>(args)..., static_cast<char *>(nullptr));
    };
    return run_platform_call([](void *context) { return (*static_cast<decltype(call) *>(context))(); }, &call);
}

}  // namespace imr
