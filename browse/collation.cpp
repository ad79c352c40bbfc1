#include "browse/collation.h"

#include <langinfo.h>

#include <cstdint>
#include <cstring>

namespace imr {

bool collates_by_bytes() {
#if defined(__GLIBC__)
    // glibc answers this item with a number in place of a string: the
    // number of collation rules, in the first 32 bits of the pointer's
    // bytes (the rest are not set).  With no rules strcoll is strcmp.
    const char *item = nl_langinfo(_NL_COLLATE_NRULES);
    uint32_t rules;
    static_assert(sizeof item >= sizeof rules);
    std::memcpy(&rules, &item, sizeof rules);
    return rules == 0;
#else
    return false;
#endif
}

}  // namespace imr
