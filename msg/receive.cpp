// The receiving side: the oldest request of the queue, without waiting.
#include <sys/msg.h>

#include <cerrno>
#include <cstring>

#include "include/ImR.h"
#include "msg/queue.h"

namespace imr {

ssize_t receive(int qid, long type, Received *received, bool wait) {
    return msgrcv(qid, received, sizeof received->mtext, type, (wait ? 0 : IPC_NOWAIT) | MSG_NOERROR);
}

}  // namespace imr

extern "C" IMR_EXPORT int ImR_Get_MsgQueue_Message(int qid, ImR_MsgQueue_Record *msg) {
    if (!msg) return -1;
    imr::Received received;
    ssize_t n = imr::receive(qid, imr::kMessageType, &received);
    if (n < 0) return errno == ENOMSG ? 1 : -1;
    size_t length = static_cast<size_t>(n);
    if (length > imr::kMaxText) return -1;
    msg->mtype = received.mtype;
    std::memcpy(msg->mtext, received.mtext, length);
    return 0;
}
