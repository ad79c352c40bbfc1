// The receiving side: the oldest request of the queue, without waiting
// (ImR_Get_MsgQueue_Message); and for a reader that empties the queue, the
// oldest message of any type, at once or once one comes, and whether it is
// a request.
#include <sys/msg.h>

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
    if (n < 0) return errno == ENOMSG ? IMR_QUEUE_EMPTY : -1;
    size_t size = static_cast<size_t>(n);
    msg->mtype = received.mtype;
    if (length) *length = static_cast<int>(size);  // at most kMaxText + 1
    if (received.mtype != imr::kMessageType || size > imr::kMaxText) return IMR_MSG_OTHER;
    std::memcpy(msg->mtext, received.mtext, size);
    return IMR_MSG_REQUEST;
}

}  // namespace

namespace imr {

ssize_t receive(int qid, long type, Received *received, bool wait) {
    return msgrcv(qid, received, sizeof received->mtext, type, (wait ? 0 : IPC_NOWAIT) | MSG_NOERROR);
}

}  // namespace imr

extern "C" IMR_EXPORT int ImR_Get_MsgQueue_Message(int qid, ImR_MsgQueue_Record *msg) {
    if (!msg) return -1;
    imr::Received received;
    ssize_t n = imr::receive(qid, imr::kMessageType, &received);
    if (n < 0) return errno == ENOMSG ? IMR_QUEUE_EMPTY : -1;
    size_t length = static_cast<size_t>(n);
    if (length > imr::kMaxText) return -1;
    msg->mtype = received.mtype;
    std::memcpy(msg->mtext, received.mtext, length);
    return 0;
}

extern "C" IMR_EXPORT int ImR_Take_MsgQueue_Message(int qid, ImR_MsgQueue_Record *msg, int *length) {
    return take(qid, msg, length, false);
}

extern "C" IMR_EXPORT int ImR_Wait_MsgQueue_Message(int qid, ImR_MsgQueue_Record *msg, int *length) {
    return take(qid, msg, length, true);
}
