// A request sent while another user keeps the daemon's queue full: the
// daemon takes every message off as it comes, so room is soon made again.
#include <time.h>

#include <cerrno>
#include <chrono>

#include "ImR.h"
#include "common/output.h"
#include "common/request.h"

namespace imr {
namespace {

constexpr auto kPatience = std::chrono::seconds(1);
constexpr long kPauseNanoseconds = 2 * 1000 * 1000;

void pause_briefly() {
    struct timespec pause = {0, kPauseNanoseconds};
    nanosleep(&pause, nullptr);
}

// 0, or the errno of the last try.
int send_patiently(const char *message) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    for (;;) {
        if (ImR_Send_MsgQueue_Message(message) == 0) return 0;
        if (errno != EAGAIN || std::chrono::steady_clock::now() >= until) return errno;
        pause_briefly();
    }
}

}  // namespace

int send_request(const char *message) {
    int error;
    {
        Muted quiet(2);  // the library's line of the message holds the folder as it is
        error = send_patiently(message);
    }
    errno = error;
    return error == 0 ? 0 : -1;
}

}  // namespace imr
