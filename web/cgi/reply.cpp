#include "reply.h"

#include <unistd.h>

#include <cstdio>

#include "request.h"
#include "text.h"

namespace web {
namespace {

const char *reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        default:
            return "Internal Server Error";
    }
}

// Every reply: no guessing of types by the browser, no caching of what a
// user may read by shared caches.
void write_head(int status, const std::string &type, const std::string &extra) {
    std::printf(
        "Status: %d %s\r\nContent-Type: %s\r\nX-Content-Type-Options: nosniff\r\n"
        "Cache-Control: private, no-cache\r\n%s\r\n",
        status, reason(status), type.c_str(), extra.c_str());
}

const char kPageHeaders[] =
    "Content-Security-Policy: default-src 'none'; img-src 'self'; style-src 'self'; script-src 'self'; "
    "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'\r\n"
    "Referrer-Policy: same-origin\r\n";

}  // namespace

void send(const Request &r, int status, const std::string &type, const std::string &body, const std::string &extra) {
    write_head(status, type, "Content-Length: " + std::to_string(body.size()) + "\r\n" + extra);
    if (!r.head()) std::fwrite(body.data(), 1, body.size(), stdout);
    std::fflush(stdout);
}

void send_html(const Request &r, int status, const std::string &page) {
    send(r, status, "text/html; charset=utf-8", page, kPageHeaders);
}

void send_error(const Request &r, int status, const std::string &message_html) {
    std::string title = std::to_string(status) + " " + reason(status);
    std::string page = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + title +
                       "</title>\n<link rel=\"stylesheet\" href=\"/photos/photos.css\"></head>\n"
                       "<body class=\"error\"><main><h1>" +
                       title + "</h1>\n<p>" + message_html +
                       "</p>\n<p><a href=\"photos.cgi\">Back to the shares</a></p></main></body></html>\n";
    send_html(r, status, page);
}

void send_plain_error(const Request &r, int status, const std::string &message) {
    send(r, status, "text/plain; charset=utf-8", message + "\n");
}

void send_file(const Request &r, imr::OwnedFd fd, off_t size, const std::string &type, const std::string &disposition) {
    std::string extra = "Content-Length: " + std::to_string(size) + "\r\n";
    if (!disposition.empty()) extra += "Content-Disposition: " + disposition + "\r\n";
    write_head(200, type, extra);
    std::fflush(stdout);
    char buf[65536];
    for (off_t left = r.head() ? 0 : size; left > 0;) {
        ssize_t n = read(fd.get(), buf, static_cast<size_t>(left < off_t(sizeof buf) ? left : off_t(sizeof buf)));
        if (n <= 0) break;
        if (std::fwrite(buf, 1, static_cast<size_t>(n), stdout) != static_cast<size_t>(n)) break;
        left -= n;
    }
    std::fflush(stdout);
}

}  // namespace web
