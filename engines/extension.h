// How the engines tell a format by a file's name.
#pragma once

#include <strings.h>

#include <cstring>
#include <initializer_list>

namespace imr {

// Whether the extension of path's file name (the text after its last '.',
// never one of a directory) is, in any case, one of names.
inline bool extension_in(const char *path, std::initializer_list<const char *> names) {
    const char *slash = std::strrchr(path, '/');
    const char *dot = std::strrchr(slash ? slash : path, '.');
    if (!dot) return false;
    for (const char *name : names)
        if (strcasecmp(dot + 1, name) == 0) return true;
    return false;
}

}  // namespace imr
