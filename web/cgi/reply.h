// What the program writes back to the server: a CGI header block, then the
// body (left out for HEAD).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "common/fd.h"

namespace web {

struct Request;

// Writes a whole reply.  type is the Content-Type; extra holds further
// header lines, each ending in "\r\n".  HTML and JSON go out in gzip to a
// client that reads it.
void send(const Request &r, int status, const std::string &type, const std::string &body,
          const std::string &extra = "");

// An HTML page with the pages' security headers.
void send_html(const Request &r, int status, const std::string &page);

// The address of a static file of the pages with the version of its
// bytes: "/photos/NAME?v=VERSION".
std::string static_url(const std::string &name);

// A page's beginning up to its body: the title (HTML text already), the
// viewport for phones, the style sheet and the icon, and the script when
// script is set.
std::string page_head(const std::string &title_html, bool script);

// An error as a small page a person reads: the status's reason as its
// heading, the message below, a way back to the shares.  The message is
// HTML text already.
void send_error(const Request &r, int status, const std::string &message_html);

// An error for a program (thumbnails, photos, progress): plain text.
void send_plain_error(const Request &r, int status, const std::string &message);

// Sends the open file fd, of status st, then closes it: with its ETag and
// Last-Modified, or as 304 without a body when the request's validators
// show the client's copy is current.  disposition, when not empty, is the
// Content-Disposition value.
void send_file(const Request &r, imr::OwnedFd fd, const struct stat &st, const std::string &type,
               const std::string &disposition);

}  // namespace web
