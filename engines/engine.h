// The frame the RAW and generic engines share.
#pragma once

#include "include/ImR.h"
#include "engines/probe.h"
#include "store/store.h"

#include <cstdio>
#include <functional>

namespace imr {

// The failure for a size probe that gave no size.
inline Failure probe_failure(ProbeResult probe) {
    return probe == ProbeResult::kFailed ? Failure::kOpen : Failure::kFormat;
}

// The start line on standard error, then make; on failure the placeholder
// for size and the event (when log is set); the times of photo (or src)
// last on every path.  0 or -1.
inline int run_engine(const char *src, const char *dst, int size, int log, const char *photo,
                      const std::function<bool(Failure *)> &make) {
    if (!src || !dst) return -1;
    const char *placeholder = placeholder_for(size);
    std::fprintf(stderr, "\t\t%s[%d]\n", src, size);
    const char *owner = photo ? photo : src;
    Failure failure = Failure::kCreate;
    if (!make(&failure)) return fail_thumbnail(failure, placeholder, dst, log, owner);
    change_thumb_time(owner, dst);
    return 0;
}

}  // namespace imr
