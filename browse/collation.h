// How the calling thread's locale orders names.
#pragma once

namespace imr {

// True when strcoll(3) in the calling thread's locale orders every pair of
// strings as strcmp(3) does (the C and POSIX locales, and any other whose
// collation has no rules), so names can be compared byte by byte.  False
// when it does not, and wherever that cannot be told: comparing with
// strcoll is then always right, only slower.
bool collates_by_bytes();

}  // namespace imr
