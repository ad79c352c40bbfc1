// The daemon's side of the queue: one that it can trust.  A queue someone
// else made before the daemon started (or of another mode) is removed and
// made anew; since users may make it again in the moment between, the new
// one is made exclusively, and the race is run many times (each try costs
// a few system calls) before it is given up.
#include <sys/msg.h>
#include <unistd.h>

#include <cerrno>

#include "include/ImR.h"
#include "msg/queue.h"

namespace {

constexpr int kAttempts = 10000;

// Made and owned by the caller, with the queue's mode.
bool trusted(int qid) { return imr::made_and_owned_by(qid, geteuid(), &imr::kQueueMode); }

}  // namespace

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
            return replaced ? 1 : 0;
        }
        if (msgctl(id, IPC_RMID, nullptr) != 0 && errno != EIDRM && errno != EINVAL) return -1;
        replaced = true;
    }
    return -1;
}
