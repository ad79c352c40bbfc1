// The receiving side: the oldest message of the queue, without waiting.
#include <sys/msg.h>

#include <cerrno>
#include <cstring>

#include "include/ImR.h"
#include "msg/queue.h"

namespace {

// One byte more than the caller's record holds, so that a message too long
// for it shows as a longer receive.
struct Oversize {
    long mtype;
    char mtext[imr::kMaxText + 1];
};

}  // namespace

extern "C" IMR_EXPORT int ImR_Get_MsgQueue_Message(int qid, ImR_MsgQueue_Record *msg) {
    if (!msg) return -1;
    // MSG_NOERROR takes a too-long message off the queue, cut, in the same
    // call: left there it would fail every later receive, and a second call
    // to drop it could take the next, good message instead if another
    // receiver got to it first.
    Oversize received;
    ssize_t n = msgrcv(qid, &received, sizeof received.mtext, imr::kMessageType, IPC_NOWAIT | MSG_NOERROR);
    if (n < 0) return errno == ENOMSG ? 1 : -1;
    size_t length = static_cast<size_t>(n);
    if (length > imr::kMaxText) return -1;
    msg->mtype = received.mtype;
    std::memcpy(msg->mtext, received.mtext, length);
    return 0;
}
