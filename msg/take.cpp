// The receiving side of a reader that empties the queue: the oldest message
// of any type, at once or once one comes, and whether it is a request.
#include <cerrno>
#include <cstring>

#include "include/ImR.h"
#include "msg/queue.h"

namespace {

int take(int qid, ImR_MsgQueue_Record *msg, int *length, bool wait) {
    if (!msg) return -1;
    imr::Received received;
    // type 0: the first message on the queue, whatever its type
    ssize_t n = imr::receive(qid, 0, &received, wait);
    if (n < 0) return errno == ENOMSG ? 1 : -1;
    size_t size = static_cast<size_t>(n);
    msg->mtype = received.mtype;
    if (length) *length = static_cast<int>(size);  // at most kMaxText + 1
    if (received.mtype != imr::kMessageType || size > imr::kMaxText) return 2;
    std::memcpy(msg->mtext, received.mtext, size);
    return 0;
}

}  // namespace

extern "C" IMR_EXPORT int ImR_Take_MsgQueue_Message(int qid, ImR_MsgQueue_Record *msg, int *length) {
    return take(qid, msg, length, false);
}

extern "C" IMR_EXPORT int ImR_Wait_MsgQueue_Message(int qid, ImR_MsgQueue_Record *msg, int *length) {
    return take(qid, msg, length, true);
}
