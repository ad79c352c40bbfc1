// The daemon at full speed, in the test sandbox with the real tools:
//   - its throughput on 24 copies of a 6000 x 4000 photo, and on a folder of
//     mixed photos, with 1, 2, 4, 8 and all cores' workers;
//   - `imr generate --jobs N` against the bare thumbnail commands run N at
//     a time by xargs -P;
//   - page first: the time from a request for another folder's page 1 to
//     its 18 photos having thumbnails, while the daemon builds a 500-photo
//     folder, against the same page on an idle daemon.
// Each figure is one timed run; the work happens in other processes, so
// only wall time means anything.  IMR_BENCH_PHOTOS=N takes N photos
// instead of 24 for the throughput runs.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char *kScript = "/etc/init.d/ImRd.sh";

void run(const std::string &command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Polls until cond holds (up to ten minutes).
void wait_until(const std::function<bool()> &cond) {
    for (int i = 0; i < 60000 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// A photo with the texture and size of a real one, drawn once, copied.
void draw(const std::string &path, int width, int height) {
    run("/usr/bin/convert -seed 7 -size " + std::to_string(width / 4) + "x" + std::to_string(height / 4) +
        " plasma:fractal -resize " + std::to_string(width) + "x" + std::to_string(height) +
        "! -attenuate 0.25 +noise Gaussian -quality 90 " + path);
}

std::vector<std::string> fill(const std::string &folder, const std::string &model, int count) {
    sandbox::make_dirs(folder);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
        fs::copy_file(model, folder + "/" + name, fs::copy_options::overwrite_existing);
        names.push_back(name);
    }
    return names;
}

bool built(const std::string &folder, const std::vector<std::string> &names) {
    for (const std::string &name : names)
        for (const char *size : {"/.@__thumb/s100", "/.@__thumb/s800"})
            if (!fs::exists(folder + size + name)) return false;
    return true;
}

void start_daemon(int jobs) {
    run(std::string("sh ") + kScript + " start --poll 60 --jobs " + std::to_string(jobs) + " >/dev/null");
}

void stop_daemon() { run(std::string("sh ") + kScript + " stop >/dev/null"); }

void request(const std::string &folder) { run(std::string(IMR_CLI) + " request " + folder + " >/dev/null"); }

// Seconds the daemon with `jobs` workers takes to build every photo of
// folder from nothing.
double daemon_build(const std::string &folder, const std::vector<std::string> &names, int jobs) {
    fs::remove_all(folder + "/.@__thumb");
    start_daemon(jobs);
    Clock::time_point start = Clock::now();
    request(folder);
    wait_until([&] { return built(folder, names) && !fs::exists(folder + "/.@__mylock_file"); });
    double took = seconds_since(start);
    stop_daemon();
    return took;
}

void throughput(const char *what, const std::string &folder, const std::vector<std::string> &names) {
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    std::vector<int> workers = {1, 2, 4, 8};
    if (cores > 8) workers.push_back(cores);
    double one = 0;
    std::printf("\n%s: %zu photos\n%8s %10s %10s %10s\n", what, names.size(), "workers", "seconds", "photos/s",
                "speed-up");
    for (int k : workers) {
        double took = daemon_build(folder, names, k);
        if (k == 1) one = took;
        std::printf("%8d %10.2f %10.2f %9.2fx  (target %.1fx)\n", k, took, names.size() / took, one / took,
                    k <= 8 ? 0.7 * k : 6.0);
        std::fflush(stdout);
    }
}

// The commands the library runs for one photo's two thumbnails, bare.
void write_bare_script(const std::string &path) {
    sandbox::write_file(path,
                        "#!/bin/sh\n"
                        "/usr/local/sbin/djpeg -scale 1/8 \"$1\" | /usr/local/sbin/convert -thumbnail 100 "
                        "-quality 85 - \"JPEG:$1.s100\" 1>>/dev/null 2>&1\n"
                        "/usr/local/sbin/djpeg -scale 1/4 \"$1\" | /usr/local/sbin/convert -thumbnail 800 "
                        "-quality 85 - \"JPEG:$1.s800\" 1>>/dev/null 2>&1\n"
                        "rm -f \"$1.s100\" \"$1.s800\"\n");
    chmod(path.c_str(), 0755);
}

void generate_against_xargs(const std::string &folder) {
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    fs::remove_all(folder + "/.@__thumb");
    Clock::time_point start = Clock::now();
    run(std::string(IMR_CLI) + " generate " + folder + " --jobs " + std::to_string(cores) + " >/dev/null");
    double library = seconds_since(start);
    write_bare_script("/tmp/bare-thumbs");
    start = Clock::now();
    run("cd " + folder + " && ls IMG_*.JPG | MAGICK_THREAD_LIMIT=1 xargs -P " + std::to_string(cores) +
        " -n 1 /tmp/bare-thumbs");
    double bare = seconds_since(start);
    std::printf("\nimr generate --jobs %d: %.2f s; the bare commands by xargs -P %d: %.2f s; ratio %.2f (target 1.15)\n",
                cores, library, cores, bare, library / bare);
}

// Seconds from the request for folder's page 1 to its 18 photos built.
double page_one(const std::string &folder, const std::vector<std::string> &names) {
    std::vector<std::string> page(names.begin(), names.begin() + 18);
    Clock::time_point start = Clock::now();
    request(folder);
    wait_until([&] { return built(folder, page); });
    return seconds_since(start);
}

void page_first(const std::string &model) {
    std::vector<std::string> big = fill("/share/Photos/Big", model, 500);
    std::vector<std::string> other = fill("/share/Photos/Other", model, 40);
    int cores = static_cast<int>(std::thread::hardware_concurrency());
    start_daemon(cores);
    double idle = page_one("/share/Photos/Other", other);
    wait_until([&] { return !fs::exists("/share/Photos/Other/.@__mylock_file"); });
    fs::remove_all("/share/Photos/Other/.@__thumb");
    request("/share/Photos/Big");
    wait_until([] { return fs::exists("/share/Photos/Big/.@__thumb/s100IMG_0040.JPG"); });  // well under way
    double busy = page_one("/share/Photos/Other", other);
    stop_daemon();
    std::printf("\npage first (%d workers): page 1 of another folder on an idle daemon %.2f s, while it builds 500 "
                "photos %.2f s; ratio %.2f (target 2)\n",
                cores, idle, busy, busy / idle);
}

}  // namespace

int main(int argc, char **argv) {
    sandbox::enter_with_real_tools(argc, argv);
    fs::copy_file(IMR_INIT_SCRIPT, kScript, fs::copy_options::overwrite_existing);
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    const char *n = std::getenv("IMR_BENCH_PHOTOS");
    int count = n ? std::max(1, std::atoi(n)) : 24;

    draw("/tmp/large.jpg", 6000, 4000);
    std::vector<std::string> large = fill("/share/Photos/Large", "/tmp/large.jpg", count);
    throughput("6000 x 4000 photos", "/share/Photos/Large", large);
    generate_against_xargs("/share/Photos/Large");

    // a folder as cameras and phones fill it: large and small, landscape
    // and portrait
    sandbox::make_dirs("/share/Photos/Mixed");
    std::vector<std::string> mixed;
    const int sizes[][2] = {{6000, 4000}, {4000, 6000}, {4032, 3024}, {3024, 4032}, {1600, 1200}, {640, 480}};
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
        const int *s = sizes[i % 6];
        if (i < 6) draw("/tmp/mixed-" + std::to_string(i) + ".jpg", s[0], s[1]);
        fs::copy_file("/tmp/mixed-" + std::to_string(i % 6) + ".jpg", std::string("/share/Photos/Mixed/") + name);
        mixed.push_back(name);
    }
    throughput("mixed photos", "/share/Photos/Mixed", mixed);

    draw("/tmp/medium.jpg", 2000, 1500);
    page_first("/tmp/medium.jpg");
    return 0;
}
