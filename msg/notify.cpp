// Wakes the daemon through its init script.
#include "include/ImR.h"
#include "tools/runner.h"
#include "tools/tools.h"

extern "C" IMR_EXPORT int ImR_Send_Notification(void) { return imr::run_program({imr::tools::kInitScript, "notify"}); }
