// Which folders the image-resize daemon builds for a request: a folder
// below /share, named without "." or ".." components.
#include <sys/stat.h>

#include "shared.h"

namespace imr {
namespace {

bool has_dot_component(const std::string &folder) {
    for (size_t at = 0; at != std::string::npos; at = folder.find('/', at + 1)) {
        size_t end = folder.find('/', at + 1);
        std::string part = folder.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        if (part == "." || part == "..") return true;
    }
    return false;
}

}  // namespace

const char *request_refusal(const std::string &folder) {
    if (folder.compare(0, 7, "/share/") != 0) return "it is not below /share";
    if (has_dot_component(folder)) return "it has a \".\" or \"..\" component";
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) return "there is no such folder";
    if (!S_ISDIR(st.st_mode)) return "it is not a folder";
    return nullptr;
}

}  // namespace imr
