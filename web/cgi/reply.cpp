/*
 * Writes a CGI reply to standard output: a head that starts with the Status line, a blank line,
 * then the body. send() takes a body held in memory and may compress it, and the HTML and error
 * replies all end there; send_file() streams an open file, or answers 304 when the client's copy
 * is current. Both write their head through write_head(), which adds the headers common to all
 * replies. A request takes one such call, since a second head would land in the first reply's
 * body.
 */
#include "reply.h"

#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <vector>

#include "request.h"
#include "static_files.h"
#include "text.h"

namespace web {
namespace {

// A status without a case keeps its number but gets the words of 500, so a new one needs its line
// here.
const char *reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 304:
            return "Not Modified";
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
// user may read by shared caches, and a browser's copy checked on every
// use (its validators, where the reply has them, make that cheap).  A
// reply without a body has no type.
void write_head(int status, const std::string &type, const std::string &extra) {
    std::string content_type = type.empty() ? "" : "Content-Type: " + type + "\r\n";
    // The last \r\n is the blank line that ends the head, so every header in extra has to bring
    // its own \r\n.
    std::printf(
        "Status: %d %s\r\n%sX-Content-Type-Options: nosniff\r\n"
        "Cache-Control: private, no-cache\r\n%s\r\n",
        status, reason(status), content_type.c_str(), extra.c_str());
}

// The types of the text replies, sent compressed to a client that reads gzip.
const char *const kCompressible[] = {"text/html; charset=utf-8", "application/json"};

bool compressible(const std::string &type) {
    for (const char *t : kCompressible)
        if (type == t) return true;
    return false;
}

std::string lower(std::string text) {
    for (char &c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}

std::string trimmed(const std::string &text) {
    size_t start = text.find_first_not_of(" \t"), end = text.find_last_not_of(" \t");
    return start == std::string::npos ? "" : text.substr(start, end - start + 1);
}

// The items of a header's comma-separated list, blanks around them dropped.
std::vector<std::string> list_items(const std::string &header) {
    std::vector<std::string> items;
    // The step past the end of the text stops the loop: "gzip, br" is cut at 0 to 4 and 5 to 8,
    // then start is 9, beyond the size of 8.
    for (size_t start = 0; start <= header.size();) {
        size_t end = header.find(',', start);
        if (end == std::string::npos) end = header.size();
        std::string item = trimmed(header.substr(start, end - start));
        if (!item.empty()) items.push_back(item);
        start = end + 1;
    }
    return items;
}

// The weight Accept-Encoding gives coding (1 without a q), -1 when it
// names it not.
double weight_of(const std::string &accept_encoding, const std::string &coding) {
    for (const std::string &item : list_items(lower(accept_encoding))) {
        size_t semicolon = item.find(';');
        if (trimmed(item.substr(0, semicolon)) != coding) continue;
        // Without a semicolon the search starts at the item's end and finds nothing, which means a
        // weight of 1; "gzip;q=0.5" gives 0.5.
        size_t q = item.find("q=", semicolon == std::string::npos ? item.size() : semicolon);
        return q == std::string::npos ? 1 : std::strtod(item.c_str() + q + 2, nullptr);
    }
    return -1;
}

bool reads_gzip(const std::string &accept_encoding) {
    double q = weight_of(accept_encoding, "gzip");
    // "*" counts only when gzip is not named: "gzip;q=0, *" says no, "*;q=0.5" says yes, and an
    // empty header gives -1, so no.
    return (q < 0 ? weight_of(accept_encoding, "*") : q) > 0;
}

// body in gzip's format, or "" when zlib fails.
std::string gzipped(const std::string &body) {
    z_stream z = {};
    // Adding 16 to the window bits of 15 makes zlib write gzip's header and trailer in place of
    // its own.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return "";
    // deflateBound() gives room enough for the whole result, so a single deflate() with Z_FINISH
    // does it; the string is cut to the bytes written afterwards.
    std::string out(deflateBound(&z, body.size()), '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(body.data()));
    z.avail_in = static_cast<uInt>(body.size());
    z.next_out = reinterpret_cast<Bytef *>(&out[0]);
    z.avail_out = static_cast<uInt>(out.size());
    bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(z.total_out);
    deflateEnd(&z);
    return done ? out : "";
}

std::string http_date(time_t t) {
    std::tm tm = {};
    char text[64];
    if (!gmtime_r(&t, &tm) || !std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &tm)) return "";
    return text;
}

// A file's validators: its identity and version from its status, to the
// nanosecond of its last change.
std::string etag_of(const struct stat &st) {
    char text[128];
    // The quotes belong to the tag, so that it compares with the items of If-None-Match as sent.
    // The nanoseconds are padded to nine digits: 5 becomes .000000005.
    std::snprintf(text, sizeof text, "\"%llx-%llx-%llx-%llx.%09ld\"", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino), static_cast<unsigned long long>(st.st_size),
                  static_cast<unsigned long long>(st.st_mtim.tv_sec), static_cast<long>(st.st_mtim.tv_nsec));
    return text;
}

std::string validators(const struct stat &st) {
    return "ETag: " + etag_of(st) + "\r\nLast-Modified: " + http_date(st.st_mtim.tv_sec) + "\r\n";
}

// If-None-Match names the file's ETag (compared weakly) or is "*".
bool etag_matches(const std::string &if_none_match, const struct stat &st) {
    const std::string etag = etag_of(st);
    for (std::string item : list_items(if_none_match)) {
        if (item.compare(0, 2, "W/") == 0) item.erase(0, 2);
        if (item == "*" || item == etag) return true;
    }
    return false;
}

// A date later than now is no date the client was given: it is ignored.
bool unchanged_since(const std::string &if_modified_since, const struct stat &st) {
    std::tm tm = {};
    const char *end = strptime(if_modified_since.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm);
    if (!end || *end != '\0') return false;
    time_t since = timegm(&tm);
    return since <= std::time(nullptr) && st.st_mtim.tv_sec <= since;
}

// Whether the client's copy is the file as it is: If-None-Match decides
// when it is there, If-Modified-Since only without it.
bool copy_is_current(const Request &r, const struct stat &st) {
    if (!r.if_none_match.empty()) return etag_matches(r.if_none_match, st);
    return !r.if_modified_since.empty() && unchanged_since(r.if_modified_since, st);
}

// The browser refuses inline scripts and styles under this policy, so the folder page hands its
// script values in data attributes. Each line ends in \r\n, as write_head() needs.
const char kPageHeaders[] =
    "Content-Security-Policy: default-src 'none'; img-src 'self'; style-src 'self'; script-src 'self'; "
    "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'\r\n"
    "Referrer-Policy: same-origin\r\n";

}  // namespace

void send(const Request &r, int status, const std::string &type, const std::string &body, const std::string &extra) {
    std::string sent = body, headers = extra;
    if (compressible(type)) {
        // Vary goes out with the plain form too, since a cache has to keep both forms apart.
        headers += "Vary: Accept-Encoding\r\n";
        std::string packed = reads_gzip(r.accept_encoding) ? gzipped(body) : "";
        // Empty means that the client does not read gzip or that zlib failed; either way the body
        // goes out plain.
        if (!packed.empty()) {
            sent = std::move(packed);
            headers += "Content-Encoding: gzip\r\n";
        }
    }
    write_head(status, type, "Content-Length: " + std::to_string(sent.size()) + "\r\n" + headers);
    if (!r.head()) std::fwrite(sent.data(), 1, sent.size(), stdout);
    std::fflush(stdout);
}

void send_html(const Request &r, int status, const std::string &page) {
    send(r, status, "text/html; charset=utf-8", page, kPageHeaders);
}

// The version in the query gives a file a new address when its version changes, so a browser does
// not go on using the old copy.
std::string static_url(const std::string &name) {
    for (const StaticFile &f : kStaticFiles)
        if (name == f.name) return "/photos/" + name + "?v=" + f.version;
    return "/photos/" + name;
}

std::string page_head(const std::string &title_html, bool script) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<meta name=\"color-scheme\" content=\"light dark\">\n<title>" +
           title_html + "</title>\n<link rel=\"stylesheet\" href=\"" + static_url("photos.css") +
           "\">\n<link rel=\"icon\" href=\"" + static_url("favicon.svg") + "\" type=\"image/svg+xml\">\n" +
           (script ? "<script src=\"" + static_url("photos.js") + "\" defer></script>" : std::string()) + "</head>\n";
}

// message_html goes in as it is: a caller escapes the names in it first, as refuse() does with
// name_html().
void send_error(const Request &r, int status, const std::string &message_html) {
    std::string title = std::to_string(status) + " " + reason(status);
    std::string page = page_head(title, false) + "<body class=\"error\"><main><h1>" + title + "</h1>\n<p>" +
                       message_html +
                       "</p>\n<p><a href=\"photos.cgi\">Back to the shares</a></p></main></body></html>\n";
    send_html(r, status, page);
}

void send_plain_error(const Request &r, int status, const std::string &message) {
    send(r, status, "text/plain; charset=utf-8", message + "\n");
}

// st has to be the status of fd, as the length, the validators and the loop's bound all come from
// it.
void send_file(const Request &r, imr::OwnedFd fd, const struct stat &st, const std::string &type,
               const std::string &disposition) {
    if (copy_is_current(r, st)) {
        write_head(304, "", validators(st));
        std::fflush(stdout);
        return;
    }
    std::string extra = "Content-Length: " + std::to_string(st.st_size) + "\r\n" + validators(st);
    if (!disposition.empty()) extra += "Content-Disposition: " + disposition + "\r\n";
    write_head(200, type, extra);
    std::fflush(stdout);
    char buf[65536];
    // Reading stops at the length announced, even if the file has grown since; for HEAD, left
    // starts at 0.
    for (off_t left = r.head() ? 0 : st.st_size; left > 0;) {
        ssize_t n = read(fd.get(), buf, static_cast<size_t>(left < off_t(sizeof buf) ? left : off_t(sizeof buf)));
        // The head is out by now, so a failed read or an early end can only cut the body short.
        if (n <= 0) break;
        if (std::fwrite(buf, 1, static_cast<size_t>(n), stdout) != static_cast<size_t>(n)) break;
        left -= n;
    }
    std::fflush(stdout);
}

}  // namespace web
