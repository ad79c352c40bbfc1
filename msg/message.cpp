// A queue message: the path, the first number and the second number, each
// followed by a NUL, built in the caller's buffer.
#include <cstdio>
#include <cstring>

#include "include/ImR.h"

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
