// Queue messages as the library builds, sends and takes them, on a queue of
// the fuzzer's own: the process enters an IPC namespace of its own first
// (as root), so the host's queues are never touched; without one only the
// building is fuzzed.  The daemon's own split of a request into folder and
// page lives in the daemon and is not reached from here.
//
// Input: two bytes of buffer length (signed), four of the first number,
// four of the second, four of a message type, then a payload: the text up
// to its first NUL is the path, and the whole payload also goes on the
// queue as a raw message of that type, as any local user may send one.
#include <fcntl.h>
#include <sched.h>
#include <sys/msg.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "include/ImR.h"

namespace {

constexpr size_t kText = sizeof(ImR_MsgQueue_Record{}.mtext);
constexpr size_t kMaxRaw = 4096;  // within the kernel's default message size

int g_qid = -1;

[[noreturn]] void fault(const char *what) {
    std::fprintf(stderr, "queue message: %s\n", what);
    std::abort();
}

template <class T>
T take(const uint8_t **at) {
    T value;
    std::memcpy(&value, *at, sizeof value);
    *at += sizeof value;
    return value;
}

// path, NUL, first, NUL, second, NUL
std::string expected_message(const std::string &path, int first, int second) {
    std::string text = path + '\0' + std::to_string(first) + '\0' + std::to_string(second);
    return text + '\0';
}

// Builds the message in a buffer of exactly buf_len bytes and checks it;
// returns it ("" when it does not fit).
std::string build(const std::string &path, int first, int second, int buf_len) {
    std::unique_ptr<char[]> buf(new char[buf_len > 0 ? static_cast<size_t>(buf_len) : 1]);
    char *last = ImR_Construct_MsgQueue_Message(path.c_str(), first, second, buf.get(), buf_len);
    std::string expected = expected_message(path, first, second);
    bool fits = buf_len >= 0 && expected.size() <= static_cast<size_t>(buf_len);
    if ((last != nullptr) != fits) fault("built when it should not, or not when it should");
    if (!last) return "";
    if (std::memcmp(buf.get(), expected.data(), expected.size()) != 0) fault("built wrong");
    if (last != buf.get() + path.size() + 1 + std::to_string(first).size() + 1) fault("wrong second number");
    return expected;
}

// The library's sending side prints each message on stderr; a fuzzer's
// millions of them would bury what it reports.
int send_quietly(const char *message) {
    static const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    int saved = dup(2);
    dup2(null_fd, 2);
    int sent = ImR_Send_MsgQueue_Message(message);
    dup2(saved, 2);
    close(saved);
    return sent;
}

// Sends the built message and takes it back: what travels is the path and
// the first number.
void send_and_take(const std::string &message) {
    size_t travelling = message.find('\0', message.find('\0') + 1) + 1;
    int sent = send_quietly(message.data());
    if ((sent == 0) != (travelling <= kText)) fault("sent when too long, or not sent when it fits");
    ImR_MsgQueue_Record record;
    int length = 0;
    int r = ImR_Take_MsgQueue_Message(g_qid, &record, &length);
    if (sent != 0) {
        if (r != 1) fault("a refused message reached the queue");
        return;
    }
    if (r != 0 || static_cast<size_t>(length) != travelling || std::memcmp(record.mtext, message.data(), travelling))
        fault("the message taken is not the one sent");
}

// Puts raw bytes of any type on the queue and takes them with both calls.
void raw(long type, const std::string &payload) {
    struct {
        long mtype;
        char mtext[kMaxRaw];
    } out;
    out.mtype = type;
    std::memcpy(out.mtext, payload.data(), payload.size());
    for (int call = 0; call < 2; call++) {
        if (msgsnd(g_qid, &out, payload.size(), IPC_NOWAIT) != 0) return;
        ImR_MsgQueue_Record record;
        int length = -1;
        int r =
            call == 0 ? ImR_Take_MsgQueue_Message(g_qid, &record, &length) : ImR_Get_MsgQueue_Message(g_qid, &record);
        bool request = type == 1 && payload.size() <= kText;
        if (call == 0 && r != (request ? 0 : 2)) fault("taken as what it is not");
        if (call == 1 && r != (request ? 0 : type == 1 ? -1 : 1)) fault("got as what it is not");
        if (r == 0 && std::memcmp(record.mtext, payload.data(), payload.size()) != 0) fault("text changed");
        if (call == 1 && type != 1) {
            // Get leaves other types on the queue: empty it
            if (ImR_Take_MsgQueue_Message(g_qid, &record, &length) != 2) fault("the other type is gone");
        }
        if (ImR_Take_MsgQueue_Message(g_qid, &record, &length) != 1) fault("something left on the queue");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (unshare(CLONE_NEWIPC) == 0 && ImR_Init_MsgQueue(&g_qid) != 0) std::abort();
    if (g_qid < 0) std::fprintf(stderr, "no IPC namespace of our own: the queue is not fuzzed\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 14) return 0;
    const uint8_t *at = data;
    const int buf_len = take<int16_t>(&at);
    const int first = take<int32_t>(&at);
    const int second = take<int32_t>(&at);
    const long type = take<int32_t>(&at);
    std::string payload(reinterpret_cast<const char *>(at), std::min(kMaxRaw, static_cast<size_t>(data + size - at)));
    std::string path = payload.c_str();
    std::string message = build(path, first, second, buf_len);
    if (g_qid < 0) return 0;
    if (!message.empty()) send_and_take(message);
    if (type > 0) raw(type, payload);
    return 0;
}
