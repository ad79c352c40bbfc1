// Times as dates.
#include <ctime>

#include "cli.h"

namespace imr {

// Counts seconds from the Unix epoch, so 0 gives 1970-01-01T00:00:00Z; a failed conversion gives
// "?".
std::string iso_utc(int32_t seconds) {
    std::time_t t = seconds;
    std::tm tm = {};
    char buf[32];
    if (!gmtime_r(&t, &tm) || !std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm)) return "?";
    return buf;
}

}  // namespace imr
