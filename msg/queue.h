// What both ends of the daemon's queue agree on.  None of this is exported.
#pragma once

#include <sys/ipc.h>
#include <sys/types.h>

#include <cstddef>

#include "include/ImR.h"

namespace imr {

// Every process on the appliance finds the daemon's queue by this key.
constexpr key_t kQueueKey = IMR_QUEUE_KEY;

// Read and write for every user: the web side runs under other users than
// the daemon.
constexpr int kQueueMode = 0666;

// The only message type the queue carries.
constexpr long kMessageType = IMR_REQUEST_TYPE;

// The most text a message of the queue may hold: the record's text field.
constexpr size_t kMaxText = sizeof(ImR_MsgQueue_Record{}.mtext);

// What a receive lands in: one byte more than the caller's record holds, so
// that a message too long for it shows as a longer receive.  Receiving with
// MSG_NOERROR takes such a message off the queue, cut, in the same call:
// left there it would fail every later receive, and a second call to drop
// it could take the next, good message instead if another receiver got to
// it first.
struct Received {
    long mtype;
    char mtext[kMaxText + 1];
};

// Takes the oldest message of the type (0: any) off the queue, without
// waiting unless wait is set: its text's length, -1 with errno set when
// there is none, the wait was broken by a signal or the queue cannot be
// read.
ssize_t receive(int qid, long type, Received *received, bool wait = false);

// Whether the queue qid was made by uid and is owned by uid (root: nobody
// else can then change its mode or remove it), and has mode when given.
bool made_and_owned_by(int qid, uid_t uid, const int *mode = nullptr);

// The daemon's queue when it is root's; -1 with errno ENOENT when there is
// none or it is anyone else's.
int open_root_queue();

}  // namespace imr
