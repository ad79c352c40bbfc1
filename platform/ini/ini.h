// A small reader of INI-style files, shared by the two platform libraries.
#pragma once

#include <optional>
#include <string>

namespace ini {

// The value of key in section of file, or nothing when the file, the
// section or the key is missing.  Names compare without regard to ASCII
// case; blanks around names and values are dropped; lines beginning with
// ';' or '#' are comments; the first matching key counts.
std::optional<std::string> lookup(const char *file, const char *section, const char *key);

}  // namespace ini
