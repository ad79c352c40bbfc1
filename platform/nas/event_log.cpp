// The event log: one line per event, appended with a single write so that
// events of several processes never interleave.
#include "platform/include/oStrel_platform.h"

#include "common/event_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Appends the text of a fixed-size field, up to its first NUL or its end,
// with control bytes and the backslash escaped.  The programs find events
// by this form (imr::Escape::event_log); tests/common_escape_test.cpp holds the
// two to each other.
void append_escaped(std::string *line, const char *field, size_t size) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < size && field[i] != '\0'; ++i) {
        unsigned char c = static_cast<unsigned char>(field[i]);
        switch (c) {
            case '\n':
                *line += "\\n";
                break;
            case '\t':
                *line += "\\t";
                break;
            case '\r':
                *line += "\\r";
                break;
            case '\\':
                *line += "\\\\";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    *line += "\\x";
                    *line += kHex[c >> 4];
                    *line += kHex[c & 15];
                } else {
                    *line += static_cast<char>(c);
                }
        }
    }
}

std::string timestamp() {
    std::time_t now = std::time(nullptr);
    struct tm utc;
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    return text;
}

std::string event_line(const Event_Record &e) {
    std::string line = timestamp();
    line += '\t';
    line += std::to_string(e.event_type);
    line += '\t';
    append_escaped(&line, e.text_1, sizeof e.text_1);
    line += '\t';
    append_escaped(&line, e.text_2, sizeof e.text_2);
    line += '\t';
    append_escaped(&line, e.message, sizeof e.message);
    line += '\n';
    return line;
}

}  // namespace

extern "C" NAS_EXPORT int naslog_event_add(Event_Record *event) {
    if (!event) return -1;
    std::string line = event_line(*event);
    int fd = open(imr::kEventLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    ssize_t written = write(fd, line.data(), line.size());
    close(fd);
    return written == static_cast<ssize_t>(line.size()) ? 0 : -1;
}
