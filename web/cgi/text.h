// Names, sizes and dates as the photo pages write them.  Names go out in
// the forms of common/escape.h (HTML, URLs, JSON), none of which loses a
// byte of one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/escape.h"

namespace web {

using imr::Escape;
using imr::escape;

// A name as HTML text, one line: its printable form (Escape::line), then
// escaped for HTML.
std::string name_html(const std::string &bytes);

// Longer text for HTML (a side file): lines and tabs kept (Escape::text),
// then escaped for HTML.
std::string text_html(const std::string &bytes);

// A size in bytes for a person: "532 bytes", "1.4 MB".
std::string size_text(uint64_t bytes);

// A time as "YYYY-MM-DD HH:MM" in UTC.
std::string date_text(int64_t seconds);

}  // namespace web
