// myfilesort: files (and under sort type 2 folders) newest or largest first.
#include "browse/browse.h"
#include "include/ImR.h"

extern "C" IMR_EXPORT int myfilesort(int sorttype, ImR_Page_Entry *files, int file_count, ImR_Page_Entry *folders,
                                     int folder_count) {
    imr::sort_by_type(sorttype, files, file_count, folders, folder_count);
    return 0;
}
