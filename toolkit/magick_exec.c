/* Runs one of Debian's ImageMagick tools (IMR_TOOL) under the kit's
 * security policy, with argv and exit status untouched.
 *
 * ImageMagick 6 merges every policy.xml it finds.  Resource limits come
 * from the first file read, which is the one on MAGICK_CONFIGURE_PATH; for
 * coder, delegate and path rules the last matching rule wins, and files in
 * $HOME/.config/ImageMagick, $XDG_CONFIG_HOME/ImageMagick and $HOME/.magick
 * are read after ours.  So the kit's directory goes on
 * MAGICK_CONFIGURE_PATH and those user locations are taken out of the
 * environment, as are the variables that point ImageMagick at other coder
 * modules.
 *
 * The policy lives in the "magick" directory beside this program, found
 * through /proc/self/exe, so the kit works from its build directory as
 * well as from where it is installed.  Without the policy the tool is not
 * run at all. */
#define _POSIX_C_SOURCE 200809L

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kit_dir.h"

#ifndef IMR_TOOL
#error "IMR_TOOL must name the ImageMagick program to run"
#endif

static const char *const unsafe_variables[] = {
    "HOME", "XDG_CONFIG_HOME", "MAGICK_HOME", "MAGICK_CODER_MODULE_PATH", "MAGICK_CODER_FILTER_PATH",
};

static const char *tool_name(void) {
    const char *slash = strrchr(IMR_TOOL, '/');
    return slash ? slash + 1 : IMR_TOOL;
}

static int find_policy(char *dir, size_t size) {
    char kit[PATH_MAX];
    char file[PATH_MAX + 32];
    struct stat st;
    kit_dir(kit, sizeof kit);
    snprintf(dir, size, "%s/magick", kit);
    snprintf(file, sizeof file, "%s/policy.xml", dir);
    if (stat(file, &st) == 0 && S_ISREG(st.st_mode)) return 0;
    fprintf(stderr, "%s: security policy %s is missing; not running %s\n", tool_name(), file, IMR_TOOL);
    return -1;
}

int main(int argc, char **argv) {
    char policy_dir[PATH_MAX + 16];
    (void)argc;
    if (find_policy(policy_dir, sizeof policy_dir) != 0) return 126;
    for (size_t i = 0; i < sizeof unsafe_variables / sizeof unsafe_variables[0]; i++) unsetenv(unsafe_variables[i]);
    if (setenv("MAGICK_CONFIGURE_PATH", policy_dir, 1) != 0) {
        fprintf(stderr, "%s: cannot set MAGICK_CONFIGURE_PATH: %s\n", tool_name(), strerror(errno));
        return 126;
    }
    execv(IMR_TOOL, argv);
    fprintf(stderr, "%s: cannot run %s: %s\n", tool_name(), IMR_TOOL, strerror(errno));
    return 127;
}
