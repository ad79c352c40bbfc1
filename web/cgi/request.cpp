/*
 * Turns the CGI environment into a Request and gives the pages checked readings of its parameters.
 * read_request copies the variables, has the query split and decoded, then clears the environment,
 * so code that needs those variables must run earlier. The later functions work on the decoded
 * strings: an unusable page or sort falls back to a default, while a malformed query or path comes
 * back as nullopt.
 */
#include "request.h"

#include <cstdlib>
#include <cstring>

#include "ImR.h"
#include "common/sort.h"

namespace web {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> decode(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            c = ' ';
        } else if (c == '%') {
            // The bound is tested before either digit is read: in "%4" nothing stands at i + 2, so
            // high is -1 and the escape is refused. "%2F" gives 2 * 16 + 15 = 47, a slash.
            int high = i + 2 < text.size() ? hex_value(text[i + 1]) : -1;
            int low = high >= 0 ? hex_value(text[i + 2]) : -1;
            if (low < 0) return std::nullopt;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        // Tested after decoding, so a raw NUL and "%00" are both refused.
        if (c == '\0') return std::nullopt;
        out += c;
    }
    return out;
}

std::string env(const char *name) {
    const char *value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

std::string Request::param(const std::string &name, const std::string &fallback) const {
    for (const auto &p : params)
        if (p.first == name) return p.second;
    return fallback;
}

std::optional<std::vector<std::pair<std::string, std::string>>> parse_query(const std::string &query) {
    std::vector<std::pair<std::string, std::string>> params;
    size_t start = 0;
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        std::string pair = query.substr(start, end - start);
        start = end + 1;
        if (pair.empty()) continue;
        size_t eq = pair.find('=');
        auto name = decode(pair.substr(0, eq));
        // Only the first '=' splits, so "a=b=c" gives the value "b=c"; a pair without one is a
        // name with an empty value.
        auto value = decode(eq == std::string::npos ? "" : pair.substr(eq + 1));
        if (!name || !value) return std::nullopt;
        params.emplace_back(*name, *value);
    }
    return params;
}

std::optional<Request> read_request() {
    Request r;
    r.method = env("REQUEST_METHOD");
    r.user = env("REMOTE_USER");
    r.if_none_match = env("HTTP_IF_NONE_MATCH");
    r.if_modified_since = env("HTTP_IF_MODIFIED_SINCE");
    r.accept_encoding = env("HTTP_ACCEPT_ENCODING");
    auto params = parse_query(env("QUERY_STRING"));
    // The values above are already copies, so they outlive this; a malformed query is reported
    // only afterwards, so the environment is cleared then too.
    clearenv();
    setenv("PATH", "/usr/sbin:/usr/bin:/sbin:/bin", 1);
    if (!params) return std::nullopt;
    r.params = std::move(*params);
    // a form sends its folder percent-encoded, so that any byte of it
    // comes back (HTML holds UTF-8 only), and so do links whose path holds
    // a byte the server refuses in an address
    if (r.param("p").empty() && !r.param("pe").empty()) {
        // parse_query has decoded this value once already, so this is a second pass: "%252F"
        // arrives here as "%2F" and becomes a slash.
        auto path = decode(r.param("pe"));
        if (!path) return std::nullopt;
        r.params.emplace_back("p", *path);
    }
    return r;
}

std::optional<std::string> share_path(const std::string &raw) {
    if (raw.empty() || raw[0] != '/') return std::nullopt;
    std::vector<std::string> parts = components(raw);
    if (parts.empty() || parts[0] != "share") return std::nullopt;
    std::string path;
    for (const std::string &part : parts) {
        if (part[0] == '.') return std::nullopt;
        path += "/" + part;
    }
    // A length equal to the array's size is refused as well, which leaves room for the terminating
    // NUL.
    if (path.size() >= sizeof(ImR_Page_Content{}.path)) return std::nullopt;
    return path;
}

int page_number(const Request &r) {
    std::string text = r.param("page", "1");
    // Nine digits at most keep atoi within a 32-bit int: 999999999 is below 2147483647.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return 1;
    int page = std::atoi(text.c_str());
    return page >= 1 ? page : 1;
}

namespace {

constexpr const char *kTakenWord = "taken";
constexpr const char *kAdministrator = "admin";

}  // namespace

int sort_type(const Request &r) {
    std::string word = r.param("sort", "name");
    if (word == kTakenWord) return kSortTaken;
    int type = imr::sort_type_of(word.c_str());
    return type >= 0 ? type : IMR_SORT_NAME;
}

const char *sort_name(int sort) { return sort == kSortTaken ? kTakenWord : imr::sort_word_of(sort); }

Order order_of(const Request &r) { return Order{sort_type(r), r.param("order") == "desc"}; }

bool library_order(Order order) { return !order.reverse && order.sort != kSortTaken; }

bool is_admin(const std::string &user) { return user == kAdministrator; }

}  // namespace web
