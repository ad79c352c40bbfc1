// Who a queue belongs to.  The key is known to every local user, and
// whoever makes the queue first owns it: she could read every request off
// it, so only a queue that root made and owns is the daemon's.
#include <sys/msg.h>

#include <cerrno>

#include "msg/queue.h"

namespace imr {

bool made_and_owned_by(int qid, uid_t uid, const int *mode) {
    struct msqid_ds ds;
    return msgctl(qid, IPC_STAT, &ds) == 0 && ds.msg_perm.uid == uid && ds.msg_perm.cuid == uid &&
           (!mode || static_cast<int>(ds.msg_perm.mode & 0777) == *mode);
}

int open_root_queue() {
    int qid = msgget(kQueueKey, 0);
    if (qid >= 0 && made_and_owned_by(qid, 0)) return qid;
    errno = ENOENT;
    return -1;
}

}  // namespace imr
