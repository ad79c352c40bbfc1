// The daemon's queue: who it belongs to, its life on the receiving side
// (created or opened, claimed, removed when the daemon ends), and the one a
// sender may trust.
//
// The key is known to every local user, and whoever makes the queue first
// owns it: she could read every request off it, so only a queue that root
// made and owns is the daemon's.  A queue someone else made before the
// daemon started (or of another mode) is removed and made anew; since users
// may make it again in the moment between, the new one is made
// exclusively, and the race is run many times (each try costs a few system
// calls) before it is given up.
#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>

#include "include/ImR.h"
#include "msg/queue.h"
#include "text/print.h"

namespace {

constexpr int kAttempts = 10000;

// Made and owned by the caller, with the queue's mode.
bool trusted(int qid) { return imr::made_and_owned_by(qid, geteuid(), &imr::kQueueMode); }

}  // namespace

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

extern "C" IMR_EXPORT int ImR_Init_MsgQueue(int *qid) {
    int flags = IPC_CREAT | imr::kQueueMode;
    imr::print(imr::Stream::kErr, "\nmsgget: Calling msgget(%d,%d)\n", static_cast<int>(imr::kQueueKey), flags);
    if (!qid) return -1;
    *qid = msgget(imr::kQueueKey, flags);
    return *qid < 0 ? -1 : 0;
}

extern "C" IMR_EXPORT int ImR_Claim_MsgQueue(int *qid) {
    if (!qid) return -1;
    *qid = -1;
    bool replaced = false;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        int id = msgget(imr::kQueueKey, IPC_CREAT | IPC_EXCL | imr::kQueueMode);
        if (id < 0 && errno == EEXIST) id = msgget(imr::kQueueKey, 0);
        if (id < 0) {
            if (errno == ENOENT) continue;  // removed meanwhile
            return -1;
        }
        if (trusted(id)) {
            *qid = id;
            return replaced ? IMR_QUEUE_REMADE : 0;
        }
        if (msgctl(id, IPC_RMID, nullptr) != 0 && errno != EIDRM && errno != EINVAL) return -1;
        replaced = true;
    }
    return -1;
}

extern "C" IMR_EXPORT int ImR_Remove_MsgQueue(int qid) { return msgctl(qid, IPC_RMID, nullptr) == 0 ? 0 : -1; }
