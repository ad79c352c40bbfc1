// Which folders the image-resize daemon builds for a request: a folder
// below /share, named without a component that begins with "." (no "." or
// "..", no hidden folder, and nothing inside a thumbnail store or the temp
// area, whose names are hidden).
#include <stdlib.h>
#include <sys/stat.h>

#include "common/paths.h"

namespace imr {
namespace {

bool has_dot_component(const std::string &folder) {
    for (const std::string &part : components(folder))
        if (part[0] == '.') return true;
    return false;
}

}  // namespace

std::vector<std::string> components(const std::string &path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string folder_name(const std::string &folder) {
    if (folder.empty() || folder[0] != '/') return folder;
    std::string name;
    for (const std::string &part : components(folder)) name += "/" + part;
    return name.empty() ? folder : name;
}

const char *request_refusal(const std::string &folder) {
    if (folder.compare(0, 7, "/share/") != 0) return "it is not below /share";
    if (has_dot_component(folder)) return "it has a component beginning with \".\" (\".\", \"..\" or a hidden name)";
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) return "there is no such folder";
    if (!S_ISDIR(st.st_mode)) return "it is not a folder";
    // nor through a link: a thumbnail store is no photo folder by any name
    char *real = realpath(folder.c_str(), nullptr);
    bool hidden = !real || has_dot_component(real);
    free(real);
    if (hidden) return "it leads into a hidden folder";
    return nullptr;
}

}  // namespace imr
