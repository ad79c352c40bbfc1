// What both ends of the daemon's queue agree on.  None of this is exported.
#pragma once

#include <sys/ipc.h>

#include <cstddef>

#include "include/ImR.h"

namespace imr {

// Every process on the appliance finds the daemon's queue by this key.
constexpr key_t kQueueKey = 7843;

// Read and write for every user: the web side runs under other users than
// the daemon.
constexpr int kQueueMode = 0666;

// The only message type the queue carries.
constexpr long kMessageType = 1;

// The most text a message of the queue may hold: the record's text field.
constexpr size_t kMaxText = sizeof(ImR_MsgQueue_Record{}.mtext);

}  // namespace imr
