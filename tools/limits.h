// The bounds every program started for the image work runs under, set in
// the child between fork and exec.
#pragma once

#include <sys/resource.h>

#include <algorithm>

namespace imr {

// What any tool may take before it is stopped: no input can hang or
// exhaust the appliance.  A tool over its CPU time gets SIGXCPU (then
// SIGKILL), one writing a file past the size limit SIGXFSZ; either ends
// as a failed run.
struct ToolLimit {
    int resource;
    rlim_t soft, hard;
};

constexpr rlim_t kToolCpuSeconds = 60;
constexpr rlim_t kToolFileBytes = 512ull << 20;
constexpr rlim_t kToolMemoryBytes = 4ull << 30;

inline constexpr ToolLimit kToolLimits[] = {
    {RLIMIT_CPU, kToolCpuSeconds, kToolCpuSeconds + 5},
    {RLIMIT_FSIZE, kToolFileBytes, kToolFileBytes},
    {RLIMIT_CORE, 0, 0},
#ifndef IMR_SANITIZED  // the sanitizers' shadow memory needs the address space
    {RLIMIT_AS, kToolMemoryBytes, kToolMemoryBytes},
#endif
};

// Lowers this process's limits to the tools' bounds (never raises one).
// Only calls that are safe after fork.
inline void apply_tool_limits() {
    for (const ToolLimit &limit : kToolLimits) {
        struct rlimit current;
        if (getrlimit(limit.resource, &current) != 0) continue;
        struct rlimit lowered = {std::min(limit.soft, current.rlim_max), std::min(limit.hard, current.rlim_max)};
        setrlimit(limit.resource, &lowered);
    }
}

}  // namespace imr
