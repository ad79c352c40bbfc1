// What the program writes back to the server: a CGI header block, then the
// body (left out for HEAD).
#pragma once

#include <sys/types.h>

#include <string>

#include "common/fd.h"

namespace web {

struct Request;

// Writes a whole reply.  type is the Content-Type; extra holds further
// header lines, each ending in "\r\n".
void send(const Request &r, int status, const std::string &type, const std::string &body,
          const std::string &extra = "");

// An HTML page with the pages' security headers.
void send_html(const Request &r, int status, const std::string &page);

// An error as a small page a person reads: the status's reason as its
// heading, the message below, a way back to the shares.  The message is
// HTML text already.
void send_error(const Request &r, int status, const std::string &message_html);

// An error for a program (thumbnails, photos, progress): plain text.
void send_plain_error(const Request &r, int status, const std::string &message);

// Sends the open file fd of size bytes, then closes it.  disposition, when
// not empty, is the Content-Disposition value.
void send_file(const Request &r, imr::OwnedFd fd, off_t size, const std::string &type, const std::string &disposition);

}  // namespace web
