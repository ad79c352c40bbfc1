// Where the platform's event log lies: the platform library appends to it
// (naslog_event_add), the photo pages read the reasons of failed builds
// from it.  Only this constant is shared; the platform library links none
// of the programs' code.
#pragma once

#include "places.h"

namespace imr {

constexpr const char kEventLogPath[] = IMR_PLACE_EVENT_LOG;

}  // namespace imr
