// A request to the photo pages' program, read from the CGI environment
// before anything else runs.  Every value is taken as hostile: paths are
// checked here for their form and by place.h for where they lead.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/paths.h"

namespace web {

struct Request {
    std::string method;                                       // GET or HEAD
    std::string user;                                         // REMOTE_USER, set by the server's authentication
    std::vector<std::pair<std::string, std::string>> params;  // decoded query
    // The request headers the replies heed, as sent: a cached copy's
    // validators and the encodings the client reads.
    std::string if_none_match, if_modified_since, accept_encoding;

    bool head() const { return method == "HEAD"; }
    // The first value of the parameter, or fallback.
    std::string param(const std::string &name, const std::string &fallback = "") const;
};

// Reads the request from the environment, then clears the environment but
// for PATH, so that nothing of the request reaches the programs the library
// runs.  Nothing when the query string is malformed (a bad %-escape, a NUL).
std::optional<Request> read_request();

// Decodes a query string (name=value pairs between '&', '+' for a blank,
// %XX for a byte); nothing when an escape is malformed or a NUL appears.
std::optional<std::vector<std::pair<std::string, std::string>>> parse_query(const std::string &query);

// The path of a folder or photo as the photo pages name it: absolute,
// "/share" or below it, no component beginning with '.' ("." and ".." and
// the store's hidden entries), empty components dropped, shorter than a
// page record's path.  Nothing for any other path.
std::optional<std::string> share_path(const std::string &raw);

// The components of a path from share_path(): "share", then the share, ...
using imr::components;

// The page number parameter: a whole number from 1, else 1.
int page_number(const Request &r);

// The sort of the pages' own besides the library's IMR_SORT_*: files by the
// date their photo was taken (from the EXIF side file, else the file's
// time), folders by their time, newest first.
constexpr int kSortTaken = 3;

// The order of a folder's entries: a sort, reversed or not (folders still
// before files).
struct Order {
    int sort = 0;  // IMR_SORT_* or kSortTaken
    bool reverse = false;
};

// The sort parameter, by the programs' words for the sort types and
// "taken"; name for any other.
int sort_type(const Request &r);
const char *sort_name(int sort);

// The sort parameter with "order=desc" for the reverse order.
Order order_of(const Request &r);

// Whether the library lists the order itself (its sorts, not reversed).
bool library_order(Order order);

// The administrator, who alone sees where a photo was taken and the EXIF
// text as it is: the user named exactly "admin".
bool is_admin(const std::string &user);

}  // namespace web
