// Names as the photo pages write them: in HTML, in URLs and in JSON.  A
// name is any bytes but '/' and NUL; none of these functions loses one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "shared.h"

namespace web {

using imr::json_string;

// Text for HTML, in an element or a quoted attribute: & < > " ' escaped.
// The text must be UTF-8 (imr::printable() and the page's own words are).
std::string html(const std::string &text);

// A name as HTML text: html(imr::printable(bytes)), one line.
std::string name_html(const std::string &bytes);

// Longer text for HTML (a side file): lines and tabs kept, everything else
// as imr::printable() writes it.
std::string text_html(const std::string &bytes);

// Percent-encoding of every byte but A-Z a-z 0-9 - . _ ~ and '/', for a
// value in a query string; decoding gives the exact bytes back.
std::string url_encode(const std::string &bytes);

// A size in bytes for a person: "532 bytes", "1.4 MB".
std::string size_text(uint64_t bytes);

// A time as "YYYY-MM-DD HH:MM" in UTC.
std::string date_text(int64_t seconds);

}  // namespace web
