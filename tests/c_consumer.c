/* The public header as a C99 program sees it. */
#include <ImR.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    ImR_Page_Content page;
    char *ext = NULL;
    memset(&page, 0, sizeof page);
    ImR_Get_File_Extension("IMG_1.JPG", &ext);
    if (!ext || strcmp(ext, ".JPG") != 0) return 1;
    if (ImR_Get_Dir_Depth("/share/Photos") != 2) return 1;
    printf("%d %d\n", (int)sizeof page, (int)sizeof(ImR_Rotation_Request));
    return 0;
}
