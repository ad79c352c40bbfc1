// Wakes the daemon through its init script.
#include "include/ImR.h"
#include "tools/runner.h"

extern "C" IMR_EXPORT int ImR_Send_Notification(void) { return imr::run_shell("/etc/init.d/ImRd.sh notify"); }
