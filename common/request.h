// A request put on the image-resize daemon's queue.
#pragma once

namespace imr {

// Puts a queue message built by ImR_Construct_MsgQueue_Message on the
// daemon's queue, trying again for about a second while the queue is full
// (others may keep it so).  0, or -1 with errno as ImR_Send_MsgQueue_Message
// left it: ENOENT when no daemon's queue is there (none, or not root's),
// EAGAIN when it stayed full.  The library's own line is kept off stderr.
int send_request(const char *message);

}  // namespace imr
