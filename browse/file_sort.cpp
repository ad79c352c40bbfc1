// myfilesort: files (and under sort type 2 folders) newest or largest first.
#include "browse/browse.h"
#include "include/ImR.h"

namespace {

int32_t by_size(const ImR_Page_Entry &e) { return e.size; }
int32_t by_mtime(const ImR_Page_Entry &e) { return e.mtime; }

}  // namespace

extern "C" IMR_EXPORT int myfilesort(int sorttype, ImR_Page_Entry *files, int file_count, ImR_Page_Entry *folders,
                                     int folder_count) {
    if (sorttype == 2) {
        if (files) imr::sort_greatest_first(files, file_count, by_mtime);
        if (folders && folder_count > 1) imr::sort_greatest_first(folders, folder_count, by_mtime);
    } else if (sorttype == 1 && files) {
        imr::sort_greatest_first(files, file_count, by_size);
    }
    return 0;
}
