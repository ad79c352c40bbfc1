// String helpers on names and paths.
#include "include/ImR.h"

#include <cctype>
#include <cstring>
#include <string>

extern "C" IMR_EXPORT void ImR_Get_File_Extension(const char *name, char **ext) {
    *ext = const_cast<char *>(std::strrchr(name, '.'));
}

extern "C" IMR_EXPORT int ImR_Get_Dir_Depth(const char *path) {
    int depth = 0;
    for (; *path != '\0'; ++path) depth += *path == '/';
    return depth;
}

extern "C" IMR_EXPORT char *ImR_Str_Case_Str(const char *text, const char *pattern) {
    if (!text || !pattern) return nullptr;
    std::string lowered(pattern);
    // The cast keeps bytes above 127 from reaching tolower as negative numbers, for which its
    // behaviour is undefined.
    for (char &c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return const_cast<char *>(std::strstr(text, lowered.c_str()));
}
