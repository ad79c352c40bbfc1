// The daemon at full speed, in the test sandbox with the real tools:
//   - its throughput on 24 copies of a 6000 x 4000 photo, and on a folder of
//     mixed photos, with 1, 2, 4, 8 and all cores' workers;
//   - page first: the time from a request for another folder's page 1 to
//     its 18 photos having thumbnails, while the daemon builds a 500-photo
//     folder, against the same page on an idle daemon;
//   - fair shares: a folder's build and another's page 1 while a user asks
//     for pages 1 and 2 of her folder of slow photos by turns every 0.2 s,
//     against the same on an idle daemon.
// Each figure is one timed run; the work happens in other processes, so
// only wall time means anything.  IMR_BENCH_PHOTOS=N takes N photos
// instead of 24 for the throughput runs; IMR_BENCH_ONLY=fair runs the fair
// shares alone, IMR_BENCH_ONLY=page the page first alone.
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// The cores this process may run on (taskset -c 0,1 stands for a small
// appliance).
int usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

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
    int cores = usable_cores();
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
    int cores = usable_cores();
    start_daemon(cores);
    double idle = page_one("/share/Photos/Other", other);
    // the page, then the rest of the folder, each a pass of its own
    wait_until(
        [&] { return built("/share/Photos/Other", other) && !fs::exists("/share/Photos/Other/.@__mylock_file"); });
    fs::remove_all("/share/Photos/Other/.@__thumb");
    request("/share/Photos/Big");
    wait_until([] { return fs::exists("/share/Photos/Big/.@__thumb/s100IMG_0040.JPG"); });  // well under way
    double busy = page_one("/share/Photos/Other", other);
    stop_daemon();
    std::printf(
        "\npage first (%d workers): page 1 of another folder on an idle daemon %.2f s, while it builds 500 "
        "photos %.2f s; ratio %.2f (target 2)\n",
        cores, idle, busy, busy / idle);
}

// Seconds from the request for folder to all its photos built.
double whole_folder(const std::string &folder, const std::vector<std::string> &names) {
    Clock::time_point start = Clock::now();
    request(folder);
    wait_until([&] { return built(folder, names); });
    return seconds_since(start);
}

// A user who asks for pages 1 and 2 of folder by turns every 0.2 s, until
// stopped.
pid_t alternate(const std::string &folder) {
    pid_t pid = fork();
    if (pid == 0) {
        for (int i = 0;; ++i) {
            std::string page = std::to_string(1 + i % 2);
            if (std::system(
                    (std::string(IMR_CLI) + " request " + folder + " --page " + page + " >/dev/null 2>&1").c_str()) !=
                0)
                _exit(1);
            usleep(200 * 1000);
        }
    }
    return pid;
}

void fair_shares(const std::string &model) {
    run("/usr/bin/convert -size 5000x3750 xc:gray +noise Random -quality 90 /tmp/noise.jpg");
    std::vector<std::string> hers = fill("/share/Photos/Hers", "/tmp/noise.jpg", 150);
    std::vector<std::string> other = fill("/share/Photos/Walk", model, 40);
    // two folders alike, so that the busy one is asked for as anew
    std::vector<std::string> page = fill("/share/Photos/Page", model, 18);
    fill("/share/Photos/Page2", model, 18);
    int cores = usable_cores();
    start_daemon(cores);
    double idle_walk = whole_folder("/share/Photos/Walk", other);
    double idle_page = whole_folder("/share/Photos/Page", page);
    wait_until([&] { return built("/share/Photos/Page", page) && !fs::exists("/share/Photos/Page/.@__mylock_file"); });
    fs::remove_all("/share/Photos/Walk/.@__thumb");
    pid_t her = alternate("/share/Photos/Hers");
    wait_until([] { return fs::exists("/share/Photos/Hers/.@__thumb/s100IMG_0003.JPG"); });  // under way
    double busy_page = whole_folder("/share/Photos/Page2", page);
    double busy_walk = whole_folder("/share/Photos/Walk", other);
    size_t hers_built = 0;
    for (const std::string &name : hers) hers_built += fs::exists("/share/Photos/Hers/.@__thumb/s800" + name);
    kill(her, SIGKILL);
    waitpid(her, nullptr, 0);
    stop_daemon();
    std::printf(
        "\nfair shares (%d workers), idle and while a user alternates pages of her %zu slow photos every 0.2 s:\n"
        "  40-photo folder %.2f s and %.2f s (%.2f photos/s busy)\n"
        "  another folder's page %.2f s and %.2f s; ratio %.2f (target 2)\n"
        "  her photos built by the end: %zu\n",
        cores, hers.size(), idle_walk, busy_walk, other.size() / busy_walk, idle_page, busy_page, busy_page / idle_page,
        hers_built);
}

}  // namespace

int main(int argc, char **argv) {
    sandbox::enter_with_real_tools(argc, argv);
    fs::copy_file(IMR_INIT_SCRIPT, kScript, fs::copy_options::overwrite_existing);
    std::printf("cores: %d\n", usable_cores());
    const char *only = std::getenv("IMR_BENCH_ONLY");
    if (only) {
        draw("/tmp/medium.jpg", 2000, 1500);
        if (std::string(only) == "page") page_first("/tmp/medium.jpg");
        if (std::string(only) == "fair") fair_shares("/tmp/medium.jpg");
        return 0;
    }
    const char *n = std::getenv("IMR_BENCH_PHOTOS");
    int count = n ? std::max(1, std::atoi(n)) : 24;

    draw("/tmp/large.jpg", 6000, 4000);
    std::vector<std::string> large = fill("/share/Photos/Large", "/tmp/large.jpg", count);
    throughput("6000 x 4000 photos", "/share/Photos/Large", large);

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
    fair_shares("/tmp/medium.jpg");
    return 0;
}
