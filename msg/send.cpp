// The sending side.  A queue message is the path, the first number and the
// second number, each followed by a NUL, built in the caller's buffer; the
// path and the first number go on the daemon's queue, the second number
// stays with the sender.  The daemon is woken through its init script.
#include <sys/msg.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "include/ImR.h"
#include "msg/queue.h"
#include "text/print.h"
#include "tools/runner.h"
#include "tools/tools.h"

namespace {

// "%d" of any int fits: "-2147483648" and its NUL.
struct NumberText {
    char text[12];
    size_t length;
};

NumberText number_text(int value) {
    NumberText number = {};
    int n = std::snprintf(number.text, sizeof number.text, "%d", value);
    number.length = n > 0 ? static_cast<size_t>(n) : 0;
    return number;
}

// The bytes that travel: the path, its NUL, the first number, its NUL.
size_t travelling_size(const char *msg) {
    size_t path_length = std::strlen(msg);
    return path_length + std::strlen(msg + path_length + 1) + 2;
}

}  // namespace

extern "C" IMR_EXPORT char *ImR_Construct_MsgQueue_Message(const char *path, int first, int second, char *buf,
                                                           int buf_len) {
    if (!path || !buf || buf_len < 0) return nullptr;
    size_t path_length = std::strlen(path);
    NumberText first_text = number_text(first);
    NumberText second_text = number_text(second);
    // Counted piece by piece so that a path near SIZE_MAX cannot wrap the sum.
    size_t room = static_cast<size_t>(buf_len);
    size_t numbers = first_text.length + second_text.length + 3;
    if (path_length > room || numbers > room - path_length) return nullptr;
    char *out = buf;
    std::memcpy(out, path, path_length + 1);
    out += path_length + 1;
    std::memcpy(out, first_text.text, first_text.length + 1);
    out += first_text.length + 1;
    std::memcpy(out, second_text.text, second_text.length + 1);
    return out;
}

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

extern "C" IMR_EXPORT int ImR_Send_Notification(void) { return imr::run_program({imr::tools::kInitScript, "notify"}); }
