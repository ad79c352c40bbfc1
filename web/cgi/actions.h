// The actions of photos.cgi, chosen by the query's "a" parameter.
#pragma once

#include <string>

#include "place.h"
#include "request.h"

namespace web {

void browse(const Request &r);    // a folder's page (default; /share lists the shares)
void view(const Request &r);      // one photo: its large thumbnail and EXIF text
void thumb(const Request &r);     // a thumbnail's bytes (s=100 or 800)
void original(const Request &r);  // the photo's own bytes
void exif(const Request &r);      // the EXIF side file's text (for the administrator)
void progress(const Request &r);  // JSON: what of the page still waits for thumbnails

// Opens the photo at the request's path ("p") for its user.
Verdict open_requested(const Request &r, Photo *photo);

// The MIME type that the file's first bytes show (JPEG, GIF, PNG, BMP), or
// "" for anything else.
std::string image_type(int fd);

// The width and height in pixels of the picture (JPEG, PNG, GIF) in the
// file fd, from its header; false for anything else.
bool image_size(int fd, int *width, int *height);

// Links to the program's actions; page 0 and no order leave them out.  The
// path goes as "p", or percent-encoded twice as "pe" where it holds a byte
// the server refuses in an address.
std::string link(const char *action, const std::string &path, int page = 0, const Order *order = nullptr);

// The error reply (a page for people) for a refused path.
void refuse(const Request &r, Verdict v, const std::string &path);

}  // namespace web
