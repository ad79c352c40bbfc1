// The photo pages as the appliance serves them, inside a test's sandbox:
// the library and photos.cgi installed from the build (cmake --install),
// lighttpd started by web/serve.sh on a free port of 127.0.0.1, the users
// admin and guest with throwaway passwords, and curl as the client.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace web_site {

// The logins, "USER PASSWORD" a line, as serve.sh and browser.py read them.
constexpr const char *kLogins = "/etc/photos-logins";

// Installs the library and the web component of the build into the
// sandbox's / and writes the logins.
void install();

// lighttpd serving the installed pages, from construction to destruction.
class Server {
  public:
    Server();
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    bool running() const { return pid_ > 0; }
    // http://127.0.0.1:PORT + target (which begins with '/').
    std::string url(const std::string &target) const;
    // What the programs wrote to standard error (sanitizer reports among it).
    std::string program_log() const;

  private:
    bool start(int port);
    pid_t pid_ = -1;
    int port_ = 0;
};

struct Reply {
    int status = 0;
    std::string type;     // Content-Type as sent
    std::string headers;  // the whole header block
    std::string body;
};

// GET target as user (nullptr: without a login; password: another one than
// the user's own when not null).  options: further curl options, request
// headers ("-H", "If-None-Match: ...") or HEAD ("-I") say.
Reply get(const Server &server, const std::string &target, const char *user, const char *password = nullptr,
          const std::vector<std::string> &options = {});

// The photo pages' program with a query: "/cgi-bin/photos.cgi?" + query.
std::string cgi(const std::string &query);

// The password of a user of kLogins.
std::string password_of(const std::string &user);

}  // namespace web_site
