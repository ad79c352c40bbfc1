/* Cuts the running program's link target at its last slash, inside the caller's buffer. */
#define _POSIX_C_SOURCE 200809L

#include "kit_dir.h"

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#ifndef IMR_KIT_DIR
#error "IMR_KIT_DIR must name the installed kit directory"
#endif

void kit_dir(char *dir, size_t size) {
    /* readlink writes no terminator, so one byte is kept for it. */
    ssize_t n = readlink("/proc/self/exe", dir, size - 1);
    char *slash = NULL;
    if (n > 0) {
        dir[n] = '\0';
        slash = strrchr(dir, '/');
    }
    if (slash != NULL && slash != dir)
        *slash = '\0';
    else
        snprintf(dir, size, "%s", IMR_KIT_DIR);
}
