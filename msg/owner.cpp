// Who a queue belongs to.  The key is known to every local user, and
// whoever makes the queue first owns it: she could read every request off
// it, so only a queue that root made and owns is the daemon's.
#include <sys/msg.h>

#include <cerrno>

#include "msg/queue.h"

namespace imr {

bool owned_by_root(int qid) {
    struct msqid_ds ds;
    return msgctl(qid, IPC_STAT, &ds) == 0 && ds.msg_perm.uid == 0 && ds.msg_perm.cuid == 0;
}

int open_root_queue() {
    int qid = msgget(kQueueKey, 0);
    if (qid >= 0 && owned_by_root(qid)) return qid;
    errno = ENOENT;
    return -1;
}

}  // namespace imr
