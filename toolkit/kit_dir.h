/* Where the kit's programs and policy lie. */
#ifndef IMR_KIT_DIR_H
#define IMR_KIT_DIR_H

#include <stddef.h>

/* The directory holding the running program (found through
 * /proc/self/exe), or IMR_KIT_DIR, the installed kit directory, when /proc
 * is not mounted.  The kit thus works from its build directory as well as
 * from where it is installed. */
void kit_dir(char *dir, size_t size);

#endif
