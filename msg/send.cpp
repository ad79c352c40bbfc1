// The sending side: the path and the first number of a queue message go on
// the daemon's queue; the second number stays with the sender.
#include <sys/msg.h>

#include <cerrno>
#include <cstring>

#include "include/ImR.h"
#include "msg/queue.h"
#include "text/print.h"

namespace {

// The bytes that travel: the path, its NUL, the first number, its NUL.
size_t travelling_size(const char *msg) {
    size_t path_length = std::strlen(msg);
    return path_length + std::strlen(msg + path_length + 1) + 2;
}

}  // namespace

extern "C" IMR_EXPORT int ImR_Send_MsgQueue_Message(const char *msg) {
    if (!msg) return -1;
    imr::print(imr::Stream::kErr, "ImR_Send_MsgQueue_Message: %s\n", msg);
    // A message the receiver's record cannot hold is refused rather than cut.
    size_t size = travelling_size(msg);
    if (size > imr::kMaxText) {
        errno = EMSGSIZE;
        return -1;
    }
    // Sending never creates the queue: without a daemon nobody would read
    // it.  Nor does it go to a queue another user made, who would read it.
    int qid = imr::open_root_queue();
    if (qid < 0) return -1;
    ImR_MsgQueue_Record record;
    record.mtype = imr::kMessageType;
    std::memcpy(record.mtext, msg, size);
    return msgsnd(qid, &record, size, IPC_NOWAIT) == 0 ? 0 : -1;
}
