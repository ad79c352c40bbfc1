/*
 * Installs the web site into the sandbox, runs its serve script on a loopback port and fetches
 * pages from it with curl. install() has to come before the first Server, because the script and
 * the login file come from it. A Server owns the process it started and ends it in its destructor,
 * while get() combines its address with a login and collects the answer through files in /tmp.
 */
#include "tests/support/web_site.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/images.h"
#include "tests/support/sandbox.h"

namespace web_site {
namespace {

constexpr const char *kServe = "/usr/local/share/oStrel_ImR/web/serve.sh";
constexpr const char *kRunDir = "/run/photos";

// Turns a failed command into an exception carrying both of its outputs, so setup stops at the
// first failing step.
void must(const images::Result &r, const std::string &what) {
    if (r.status != 0) throw std::runtime_error(what + " failed: " + r.out + r.err);
}

// A port of 127.0.0.1 that nothing listens on now.
int free_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    // Port 0 in the zeroed address lets the kernel choose, and getsockname reads the choice back.
    // Closing the socket frees the port again, so another process may take it before the server
    // does, which is why the constructor tries several times.
    bool ok = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
              getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length) == 0;
    close(fd);
    return ok ? ntohs(addr.sin_port) : 0;
}

// A completed connect is enough to show a listener; no request is sent.
bool answers(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

}  // namespace

void install() {
    for (const char *component : {"lib", "web"})
        must(images::run({IMR_CMAKE, "--install", IMR_BUILD_DIR, "--prefix", "/usr/local", "--component", component}),
             std::string("installing ") + component);
    // Refreshes the dynamic linker's cache so that newly installed libraries are found.
    must(images::run({"/usr/sbin/ldconfig"}), "ldconfig");
    sandbox::write_file(kLogins, "admin admin-secret\nguest guest secret with blanks\n");
    chmod(kLogins, 0600);
}

std::string password_of(const std::string &user) {
    std::istringstream in(sandbox::read_file(kLogins));
    // The blank after the name is part of the comparison, so "adm" does not match the line of
    // "admin". Everything behind that first blank is the password, further blanks included.
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, user.size() + 1, user + " ") == 0) return line.substr(user.size() + 1);
    return "";
}

// Each try uses a new port, and the error log is quoted once five have failed.
Server::Server() {
    for (int tries = 0; tries < 5 && !running(); ++tries) start(free_port());
    if (!running())
        throw std::runtime_error("lighttpd did not start: " + sandbox::read_file(std::string(kRunDir) + "/error.log"));
}

bool Server::start(int port) {
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        execl("/bin/sh", "sh", kServe, std::to_string(port).c_str(), kRunDir, kLogins, static_cast<char *>(nullptr));
        // Reached only if the exec failed; _exit keeps the child from running the test program's
        // exit handlers.
        _exit(127);
    }
    // 400 polls 25 ms apart allow the server about ten seconds.
    for (int i = 0; i < 400; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return false;  // the port was taken meanwhile, say
        // An answer alone could come from another process that took the port, so the child must
        // also still be running, which waitpid reports as 0.
        if (answers(port) && waitpid(pid, nullptr, WNOHANG) == 0) {
            pid_ = pid;
            port_ = port;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
}

Server::~Server() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    // Blocks until the process has ended, so that no zombie remains.
    waitpid(pid_, nullptr, 0);
}

std::string Server::url(const std::string &target) const {
    return "http://127.0.0.1:" + std::to_string(port_) + target;
}

std::string Server::program_log() const { return sandbox::read_file(std::string(kRunDir) + "/programs.log"); }

// The query is used as it stands; callers encode special characters themselves.
std::string cgi(const std::string &query) { return "/cgi-bin/photos.cgi?" + query; }

Reply get(const Server &server, const std::string &target, const char *user, const char *password,
          const std::vector<std::string> &options) {
    // The counter gives every request its own files, so a reply without a body cannot pick up an
    // earlier one.
    static int n = 0;
    std::string body = "/tmp/reply-" + std::to_string(++n), head = body + ".head";
    std::vector<std::string> argv = {"/usr/bin/curl",
                                     "-sS",
                                     "-g",
                                     "--max-time",
                                     "60",
                                     "-o",
                                     body,
                                     "-D",
                                     head,
                                     "-w",
                                     "%{http_code}\n%{content_type}"};
    // Options follow the defaults, so a repeated single-value option such as --max-time overrides
    // the one above. A null user sends no login, and a null password is looked up in the login
    // file.
    argv.insert(argv.end(), options.begin(), options.end());
    if (user) argv.insert(argv.end(), {"-u", std::string(user) + ":" + (password ? password : password_of(user))});
    argv.push_back(server.url(target));
    images::Result r = images::run(argv);
    Reply reply;
    std::istringstream out(r.out);
    out >> reply.status;
    // Reading the number stops before the newline, which must be dropped or getline would return
    // an empty type. From "200\nimage/png" come 200 and "image/png".
    out.ignore(1);
    std::getline(out, reply.type);
    reply.headers = sandbox::read_file(head);
    reply.body = sandbox::read_file(body);
    return reply;
}

}  // namespace web_site
