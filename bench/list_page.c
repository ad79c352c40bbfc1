/* list_page FOLDER SORTTYPE: one ImR_Get_Page_Content call as a whole
 * process, the way a photo page asks for it. */
#include <stdio.h>
#include <stdlib.h>

#include "ImR.h"

int main(int argc, char **argv) {
    static ImR_Page_Content page;
    if (argc != 3) {
        fprintf(stderr, "usage: list_page FOLDER SORTTYPE\n");
        return 2;
    }
    if (ImR_Get_Page_Content(argv[1], 1, atoi(argv[2]), "admin", &page) != 0) return 1;
    printf("%d of %d\n", page.entry_count, page.file_count + page.folder_count);
    return 0;
}
