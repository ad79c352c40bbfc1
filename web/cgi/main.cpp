// photos.cgi: the photo pages of the appliance, a CGI program behind the
// web server's HTTP authentication (REMOTE_USER names the user).  It uses
// the image library only through ImR.h.
//   photos.cgi?a=ACTION&p=PATH[&page=N][&sort=name|size|date|taken][&order=desc][&s=100|800]
// (pe=PATH percent-encoded once more stands for p=PATH).
#include <cstring>

#include "actions.h"
#include "reply.h"

namespace {

struct Action {
    const char *name;
    void (*run)(const web::Request &);
};

const Action kActions[] = {
    {"browse", web::browse},     {"view", web::view}, {"thumb", web::thumb},
    {"original", web::original}, {"exif", web::exif}, {"progress", web::progress},
};

void answer(const web::Request &r) {
    if (r.method != "GET" && !r.head())
        return web::send(r, 405, "text/plain; charset=utf-8", "only GET and HEAD\n", "Allow: GET, HEAD\r\n");
    if (r.user.empty())
        return web::send(r, 401, "text/plain; charset=utf-8", "log in first\n",
                         "WWW-Authenticate: Basic realm=\"Photos\"\r\n");
    std::string action = r.param("a", "browse");
    for (const Action &a : kActions)
        if (action == a.name) return a.run(r);
    web::send_error(r, 400, "There is no such action.");
}

}  // namespace

int main() {
    auto request = web::read_request();
    if (request)
        answer(*request);
    else
        web::send_error(web::Request(), 400, "The address is malformed.");
    return 0;
}
