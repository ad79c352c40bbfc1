// The RAW extension table and Is_RAW_File.  A row's index is what
// Is_RAW_File returns, so the order is part of the interface.
#include "include/ImR.h"

#include <strings.h>

extern "C" IMR_EXPORT const ImR_RAW_Ext dRAW_EXT_ARRAY[] = {
    {"arw", 0}, {"nef", 0}, {"cr2", 0}, {"rw2", 0}, {"crw", 0}, {"raf", 0},   {"raw", 0}, {"orf", 0},
    {"srf", 0}, {"sr2", 0}, {"dcr", 0}, {"k25", 0}, {"kdc", 0}, {"mrw", 0},   {"pef", 0}, {"3fr", 0},
    {"erf", 0}, {"mef", 0}, {"mos", 0}, {"dng", 0}, {"x3f", 0}, {nullptr, 0},
};

extern "C" IMR_EXPORT int Is_RAW_File(const char *name) {
    if (!name) return -1;
    char *dot = nullptr;
    ImR_Get_File_Extension(name, &dot);
    if (!dot || dot[1] == '\0') return -1;
    for (int i = 0; dRAW_EXT_ARRAY[i].ext; ++i)
        if (strcasecmp(dot + 1, dRAW_EXT_ARRAY[i].ext) == 0) return i;
    return -1;
}
