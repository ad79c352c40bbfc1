#include "log.h"

#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace imrd {

void Log::say(const char *fmt, ...) const {
    char stamp[32];
    time_t now = time(nullptr);
    struct tm tm;
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S UTC", gmtime_r(&now, &tm));
    char head[64];
    std::snprintf(head, sizeof head, "%s imrd[%ld]: ", stamp, static_cast<long>(getpid()));
    va_list args;
    va_start(args, fmt);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, fmt, args);
    va_end(args);
    std::string text = head;
    if (length > 0) {
        std::string body(static_cast<size_t>(length) + 1, '\0');
        std::vsnprintf(&body[0], body.size(), fmt, again);
        body.pop_back();
        text += body;
    }
    va_end(again);
    text += '\n';
    for (size_t done = 0; done < text.size();) {
        ssize_t n = write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a log that takes nothing more loses the line
        done += static_cast<size_t>(n);
    }
}

}  // namespace imrd
