// Paths and words as the tools receive them: quoted for the shell, with
// "./" before a relative path, with an explicit output format.
#pragma once

#include "tools/shell_line.h"

#include <string>

namespace imr {

// Writes src into dst so that the shell hands it to a program as one word
// with all its bytes: a backslash before every byte, except a newline, which
// is written as ', newline, ' (the shell drops a backslash-newline pair).
// An empty src gives '' so that it still stands as one (empty) word.
// dst must hold 3 * strlen(src) + 3 bytes.
void escape_shell_arg(const char *src, char *dst);

// A path as it reaches a tool: "./" before a relative path, so that neither
// a leading '-' nor a prefix such as "msl:" or "|cmd" changes what the tool
// does with it.  Absolute paths stay as they are.
std::string tool_path(const char *path);

// tool_path(path), escaped for the shell: the text of quoted_path(path).
std::string shell_arg(const char *path);

// An output argument of convert that writes JPEG whatever the name: with
// no image extension (a temp name) convert would keep the input's format,
// so a thumbnail fed PNM by djpeg would stay PNM.  As an argument of its
// own, and as a word of a shell line.
std::string jpeg_output(const std::string &arg);
ShellWord jpeg_output(const ShellWord &arg);

// An input argument of convert that it decodes as JPEG, whatever the file
// holds: no guess from its first bytes.
std::string jpeg_input(const std::string &arg);

}  // namespace imr
