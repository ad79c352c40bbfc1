#include "log.h"

#include "shared.h"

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
    imr::write_all(fd_, text);  // a log that takes nothing more loses the line
}

}  // namespace imrd
