// The life of the daemon's queue: the receiving side creates (or opens) it
// and removes it when it ends.
#include <sys/msg.h>

#include "include/ImR.h"
#include "msg/queue.h"
#include "text/print.h"

extern "C" IMR_EXPORT int ImR_Init_MsgQueue(int *qid) {
    int flags = IPC_CREAT | imr::kQueueMode;
    imr::print(imr::Stream::kErr, "\nmsgget: Calling msgget(%d,%d)\n", static_cast<int>(imr::kQueueKey), flags);
    if (!qid) return -1;
    *qid = msgget(imr::kQueueKey, flags);
    return *qid < 0 ? -1 : 0;
}

extern "C" IMR_EXPORT int ImR_Remove_MsgQueue(int qid) { return msgctl(qid, IPC_RMID, nullptr) == 0 ? 0 : -1; }
