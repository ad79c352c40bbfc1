// Names and text written for their readers: a line of output or of the
// daemon's log, the event log, JSON, HTML and URLs.  A name is just bytes
// (anything but '/' and NUL); each form keeps every one of them, so that
// undoing its escapes gives the name's exact bytes back.
#pragma once

#include <string>

namespace imr {

enum class Escape {
    // A line a person reads (imr's output, the daemon's log): the backslash
    // as \\, control bytes (below 0x20, and 0x7f) as \n, \t, \r or \xHH,
    // bytes outside well-formed UTF-8 as \xHH too; everything else,
    // well-formed UTF-8 included, unchanged.  The result holds no line end.
    line,
    // Longer text (an EXIF side file): as line, but line ends and tabs
    // kept as they are.
    text,
    // The form of the platform's event log (common/event_log.h), by which
    // a name is found there: as line, but every byte from 0x80 on
    // unchanged.
    event_log,
    // A JSON string, quotes included.  JSON text must be Unicode:
    // well-formed UTF-8 goes out as it is; quote and backslash are escaped;
    // control bytes, DEL and every byte outside well-formed UTF-8 become
    // \u00XX, so a reader that maps each \u00XX back to the byte XX gets
    // the exact bytes.
    json,
    // HTML text, in an element or a quoted attribute: & < > " ' as
    // entities, everything else unchanged (the text must be UTF-8 already).
    html,
    // Percent-encoding (%XX) of every byte but A-Z a-z 0-9 - . _ ~ and '/',
    // for a value in a query string.
    url,
};

// bytes in the form of the target.
std::string escape(const std::string &bytes, Escape target);

}  // namespace imr
