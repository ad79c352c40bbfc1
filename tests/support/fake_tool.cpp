// A stand-in for an external program.  Installed under a tool's name, it
// records each call in /fake/<name>/ and answers as the test scripted it:
//   <n>.args    the arguments of call n, each followed by a NUL
//   <n>.stdout  where its standard output went (the target of fd 1)
//   <n>.stdin   what came on standard input, when that was a pipe or a file
// Script, per call (<n>.out) or for every call (out):
//   out         bytes to print on standard output
//   write       first line: an argument index (negative counts from the
//               end); the rest: bytes to write to the file that argument names
//               (an ImageMagick format prefix such as "JPEG:" left out)
//   signal      "PID SIGNAL": a signal to send before exiting
//   wait        a path: the call waits (up to two minutes) until it exists
//               before it answers, so a test can act while a tool runs
//   status      exit status (default 0)
// Every call also appends "<name> <n>" to /fake/log.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::string slurp(const std::string &path, bool *found = nullptr) {
    std::ifstream in(path, std::ios::binary);
    if (found) *found = static_cast<bool>(in);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void spill(const std::string &path, const std::string &data, bool append = false) {
    std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    out << data;
}

int next_call(const std::string &dir) {
    int lock = open((dir + "/lock").c_str(), O_RDWR | O_CREAT, 0644);
    flock(lock, LOCK_EX);
    int n = std::atoi(slurp(dir + "/count").c_str()) + 1;
    spill(dir + "/count", std::to_string(n));
    close(lock);
    return n;
}

// The scripted answer for call n: "<n>.<what>" or else "<what>".
bool script(const std::string &dir, int n, const char *what, std::string *text) {
    bool found;
    *text = slurp(dir + "/" + std::to_string(n) + "." + what, &found);
    if (!found) *text = slurp(dir + "/" + what, &found);
    return found;
}

void record(const std::string &dir, int n, int argc, char **argv) {
    std::string prefix = dir + "/" + std::to_string(n);
    std::string args;
    for (int i = 1; i < argc; ++i) args.append(argv[i]).push_back('\0');
    spill(prefix + ".args", args);
    char target[4096] = "";
    ssize_t len = readlink("/proc/self/fd/1", target, sizeof target - 1);
    spill(prefix + ".stdout", std::string(target, len > 0 ? static_cast<size_t>(len) : 0));
    struct stat st;
    if (fstat(0, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISREG(st.st_mode))) {
        std::stringstream s;
        s << std::cin.rdbuf();
        spill(prefix + ".stdin", s.str());
    }
}

// The file an output argument names: without an ImageMagick format prefix
// such as "JPEG:".
std::string output_file(const std::string &arg) {
    size_t colon = arg.find(':');
    if (colon == std::string::npos || colon == 0) return arg;
    for (size_t i = 0; i < colon; ++i)
        if (!std::isupper(static_cast<unsigned char>(arg[i])) && !std::isdigit(static_cast<unsigned char>(arg[i])))
            return arg;
    return arg.substr(colon + 1);
}

void write_arg(const std::string &order, int argc, char **argv) {
    size_t eol = order.find('\n');
    int index = std::atoi(order.substr(0, eol).c_str());
    if (index < 0) index += argc;
    if (index <= 0 || index >= argc) return;
    spill(output_file(argv[index]), eol == std::string::npos ? "" : order.substr(eol + 1));
}

}  // namespace

int main(int argc, char **argv) {
    std::string name = argv[0];
    name = name.substr(name.rfind('/') + 1);
    std::string dir = "/fake/" + name;
    mkdir("/fake", 0755);
    mkdir(dir.c_str(), 0755);
    int n = next_call(dir);
    record(dir, n, argc, argv);
    spill("/fake/log", name + " " + std::to_string(n) + "\n", true);
    std::string text;
    if (script(dir, n, "wait", &text))
        for (int i = 0; i < 6000 && access(text.c_str(), F_OK) != 0; ++i) usleep(20 * 1000);
    if (script(dir, n, "out", &text)) std::fwrite(text.data(), 1, text.size(), stdout);
    if (script(dir, n, "write", &text)) write_arg(text, argc, argv);
    int pid, sig;
    if (script(dir, n, "signal", &text) && std::sscanf(text.c_str(), "%d %d", &pid, &sig) == 2) kill(pid, sig);
    return script(dir, n, "status", &text) ? std::atoi(text.c_str()) : 0;
}
