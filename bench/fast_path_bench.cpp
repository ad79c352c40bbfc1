// The figures of the thumbnail work our programs do, in the test sandbox
// with the real tools, on 6000 x 4000 photos:
//   - page: page 1 of a 500-photo folder through the daemon (`imr
//     request`), on 2 cores pinned with taskset -c 0,1 and 2 builders, the
//     time until its 18 small thumbnails are all in the store and until
//     both sizes of its 18 photos are, on an idle daemon and while another
//     folder builds; then the same on all cores;
//   - worker: photos per second of `imr generate --jobs 1` over 24 photos;
//   - xargs: `imr generate --jobs CORES` against the tool commands the
//     library runs, run bare by xargs -P CORES.  The bare commands are not
//     written down here: a run of `imr generate` with every tool path
//     behind a stand-in that notes each call (record_tool.c) records them,
//     and each photo gets a script of its calls, so the bare side follows
//     whatever the library runs;
//   - colour: the thumbnails of a photo in Adobe RGB (profile embedded)
//     against ImageMagick's colour-managed thumbnail (RMSE, 0 to 1).
// IMR_BENCH_ONLY=page|worker|xargs|colour runs one part; IMR_BENCH_RUNS=N
// (default 3) times each figure N times and quotes the median.  The
// photos are made once, in parallel, and kept beside this program (or in
// IMR_BENCH_PHOTO_CACHE), in folders named by kSetVersion (change it when
// the photos change).
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/images.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char *kSetVersion = "1";
constexpr int kSetSize = 500;
constexpr int kPageSize = 18;
constexpr int kWorkerPhotos = 24;
constexpr const char *kScript = "/etc/init.d/ImRd.sh";
constexpr const char *kPhotos = "/share/VOL1/Photos";
constexpr const char *kScratch = "/scratch";  // a tmpfs for the folders' writes
constexpr const char *kSrgb = "/usr/share/color/icc/colord/sRGB.icc";
constexpr const char *kAdobeRgb = "/usr/share/color/icc/colord/AdobeRGB1998.icc";
constexpr const char *kToolDir = "/usr/local/sbin";
constexpr const char *kBare = "/tmp/bare";

// ---- running things

void run(const std::string &command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

// What command printed.
std::string output_of(const std::string &command) {
    std::string text;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
        pclose(p);
    }
    return text;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double timed(const std::function<void()> &body) {
    Clock::time_point start = Clock::now();
    body();
    return seconds_since(start);
}

int usable_cores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
}

int runs() {
    const char *n = std::getenv("IMR_BENCH_RUNS");
    return n ? std::max(1, std::atoi(n)) : 3;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// ---- the photos, made outside the sandbox into the build tree

std::string photo_name(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
    return name;
}

// Where the photos are kept: IMR_BENCH_PHOTO_CACHE, so that build trees
// can share them, or beside this program.
std::string cache() {
    const char *dir = std::getenv("IMR_BENCH_PHOTO_CACHE");
    return dir && *dir ? dir : IMR_BENCH_CACHE;
}

std::string set_dir() { return cache() + "/photos-" + kSetVersion; }
std::string wide_photo() { return cache() + "/wide-" + kSetVersion + "/WIDE.JPG"; }

// Every sixth photo carries an EXIF orientation, portrait ones most.
int orientation_of(int i) {
    constexpr int kTurns[] = {6, 8, 3, 2, 4, 5, 7};
    return i % 6 == 5 ? kTurns[(i / 6) % 7] : 0;
}

// A 6000 x 4000 photo with the texture, file size (about 5 MB) and 4:2:0
// sampling of a camera's, each one its own; profile_to converts it to a
// profile that it then carries.
std::string draw_command(int seed, const std::string &path, const std::string &profile_to = "") {
    std::string profile = profile_to.empty() ? "" : std::string(" -profile ") + kSrgb + " -profile " + profile_to;
    return "MAGICK_THREAD_LIMIT=1 /usr/bin/convert -seed " + std::to_string(seed) +
           " -size 1500x1000 plasma:fractal -resize 6000x4000! -attenuate 0.25 +noise Gaussian" + profile +
           " -sampling-factor 2x2 -quality 90 " + path;
}

void make_photo(const std::string &dir, int i) {
    std::string path = dir + "/" + photo_name(i);
    run(draw_command(i + 1, path));
    if (orientation_of(i)) images::set_orientation(path, orientation_of(i));
}

// Makes the set into a folder of its own first, so that a cut short run
// leaves no half set.
void make_set() {
    std::string part = set_dir() + ".part";
    fs::remove_all(part);
    fs::create_directories(part);
    std::fprintf(stderr, "making %d photos of 6000 x 4000 in %s (once)\n", kSetSize, set_dir().c_str());
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (unsigned k = 0; k < std::max(1u, std::thread::hardware_concurrency()); ++k)
        workers.emplace_back([&] {
            for (int i; (i = next++) < kSetSize;) make_photo(part, i);
        });
    for (std::thread &w : workers) w.join();
    fs::rename(part, set_dir());
}

void make_wide_photo() {
    fs::create_directories(fs::path(wide_photo()).parent_path());
    std::string part = wide_photo() + ".part.jpg";
    run(draw_command(9001, part, kAdobeRgb));
    fs::rename(part, wide_photo());
}

// ---- folders in the sandbox

// The volume of the default share as a 500-photo folder and another such
// folder (Photos/Album and Photos/Other), made of hard links to the set:
// the lower layer of the volume in the sandbox.
std::string volume_dir() { return cache() + "/volume-" + kSetVersion; }

void make_volume() {
    std::string part = volume_dir() + ".part";
    fs::remove_all(part);
    for (const char *folder : {"Album", "Other"}) {
        fs::create_directories(part + "/Photos/" + folder);
        for (int i = 0; i < kSetSize; ++i)
            fs::create_hard_link(set_dir() + "/" + photo_name(i), part + "/Photos/" + folder + "/" + photo_name(i));
    }
    fs::rename(part, volume_dir());
}

void ensure_photos() {
    if (!fs::exists(set_dir())) make_set();
    if (!fs::exists(wide_photo())) make_wide_photo();
    if (!fs::exists(volume_dir())) make_volume();
}

// The volume as new: an overlay over the links, its writes in the scratch
// tmpfs, so that the temp area beside the share and the folders are one
// file system, as on the appliance, without gigabytes of copies.
void mount_volume() {
    const std::string volume = "/share/VOL1", layer = std::string(kScratch) + "/volume";
    if (std::system(("mountpoint -q " + volume).c_str()) == 0) run("umount -l " + volume);
    fs::remove_all(layer);
    fs::create_directories(layer + "/up");
    fs::create_directories(layer + "/work");
    run("mount -t overlay overlay -o lowerdir=" + volume_dir() + ",upperdir=" + layer + "/up,workdir=" + layer +
        "/work " + volume);
}

// A folder of copies of the set's first count photos.
std::string copied_folder(const char *name, int count) {
    std::string folder = std::string(kPhotos) + "/" + name;
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i)
        fs::copy_file(set_dir() + "/" + photo_name(i), folder + "/" + photo_name(i),
                      fs::copy_options::overwrite_existing);
    return folder;
}

// Everything the library keeps in folder goes (.@__thumb, its count and
// lock files).
void forget_thumbnails(const std::string &folder) {
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".@__", 0) == 0) fs::remove_all(entry.path());
}

bool thumbs_there(const std::string &folder, const char *size, int first, int count) {
    for (int i = first; i < first + count; ++i)
        if (!fs::exists(folder + "/.@__thumb/" + size + photo_name(i))) return false;
    return true;
}

// ---- page: the daemon

void start_daemon(const std::string &pin, int jobs) {
    run(pin + "sh " + kScript + " start --poll 60 --jobs " + std::to_string(jobs) + " >/dev/null");
}

void stop_daemon() { run(std::string("sh ") + kScript + " stop >/dev/null"); }

void request(const std::string &folder) { run(std::string(IMR_CLI) + " request " + folder + " >/dev/null"); }

struct PageTimes {
    double small = -1, whole = -1;
};

// Polls the store every 5 ms (for at most ten minutes) until page 1 of
// folder is built.
PageTimes wait_for_page(const std::string &folder, Clock::time_point start) {
    PageTimes t;
    for (int i = 0; i < 120000 && t.whole < 0; ++i) {
        if (t.small < 0 && thumbs_there(folder, "s100", 0, kPageSize)) t.small = seconds_since(start);
        if (t.small >= 0 && thumbs_there(folder, "s800", 0, kPageSize)) t.whole = seconds_since(start);
        if (t.whole < 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return t;
}

void wait_until(const std::function<bool()> &cond) {
    for (int i = 0; i < 60000 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// One request for page 1 of a fresh 500-photo folder; busy: while the
// daemon builds the rest of another such folder.
PageTimes page_run(const std::string &pin, int jobs, bool busy) {
    std::string album = std::string(kPhotos) + "/Album", other = std::string(kPhotos) + "/Other";
    mount_volume();
    start_daemon(pin, jobs);
    if (busy) {
        request(other);
        // its page is done and the rest of the folder under way
        wait_until([&] { return thumbs_there(other, "s100", kPageSize + 2 * jobs, 1); });
    }
    Clock::time_point start = Clock::now();
    request(album);
    PageTimes t = wait_for_page(album, start);
    stop_daemon();
    return t;
}

struct PageFigures {
    double small, whole;
};

PageFigures page_figures(const std::string &pin, int jobs, bool busy) {
    std::vector<double> small, whole;
    for (int r = 0; r < runs(); ++r) {
        PageTimes t = page_run(pin, jobs, busy);
        small.push_back(t.small);
        whole.push_back(t.whole);
    }
    return {median(small), median(whole)};
}

void page() {
    constexpr int kSmall = 2;
    PageFigures idle = page_figures("taskset -c 0,1 ", kSmall, false);
    PageFigures busy = page_figures("taskset -c 0,1 ", kSmall, true);
    std::printf(
        "\npage 1 of a %d-photo folder, 2 cores (taskset -c 0,1), imrd --jobs 2, median of %d:\n"
        "  idle: small thumbnails %.2f s (target 1.2), whole page %.2f s (target 2.2)\n"
        "  busy: small thumbnails %.2f s, whole page %.2f s\n"
        "  busy/idle: small %.2f, whole page %.2f (target 1.2)\n",
        kSetSize, runs(), idle.small, idle.whole, busy.small, busy.whole, busy.small / idle.small,
        busy.whole / idle.whole);
    std::fflush(stdout);
    int cores = usable_cores();
    PageFigures all = page_figures("", cores, false);
    PageFigures all_busy = page_figures("", cores, true);
    std::printf(
        "page 1, all %d cores, imrd --jobs %d, median of %d:\n"
        "  idle: small thumbnails %.2f s (target 0.3), whole page %.2f s\n"
        "  busy: small thumbnails %.2f s, whole page %.2f s\n",
        cores, cores, runs(), all.small, all.whole, all_busy.small, all_busy.whole);
    std::fflush(stdout);
}

// ---- worker and xargs: imr generate

double generate(const std::string &folder, int jobs, const std::string &pin = "") {
    forget_thumbnails(folder);
    return timed([&] {
        run(pin + IMR_CLI + " generate " + folder + " --jobs " + std::to_string(jobs) + " -q >/dev/null 2>&1");
    });
}

// With one builder the tools may use every core (ImageMagick's threads);
// on one core the figure is the work a photo takes.
void worker() {
    std::string folder = copied_folder("Worker", kWorkerPhotos);
    for (const char *pin : {"", "taskset -c 0 "}) {
        std::vector<double> rates;
        for (int r = 0; r < runs(); ++r) rates.push_back(kWorkerPhotos / generate(folder, 1, pin));
        std::printf(
            "\n%simr generate --jobs 1 over %d photos: %.3f photos/s, median of %d (target 1.4x the figure "
            "before)",
            pin, kWorkerPhotos, median(rates), runs());
        std::fflush(stdout);
    }
    std::printf("\n");
}

// One run of a tool as the stand-in noted it; files holds what it read
// from standard input and then its arguments, sizes their sizes.
struct ToolRun {
    std::string tool, in, out, settings;
    std::vector<std::string> files, sizes;
    std::vector<std::string> args;
};

std::vector<std::string> nul_fields(const std::string &text) {
    std::vector<std::string> fields;
    for (size_t start = 0, end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        fields.push_back(text.substr(start, end - start));
    return fields;
}

// The runs noted, in the order they started.
std::vector<ToolRun> recorded_runs() {
    std::vector<std::string> names = sandbox::names_in(IMR_TOOL_RECORD);
    std::vector<ToolRun> runs;
    for (const std::string &name : names) {
        std::vector<std::string> f = nul_fields(sandbox::read_file(std::string(IMR_TOOL_RECORD) + "/" + name));
        if (f.size() < 5) continue;
        ToolRun r{f[0], f[1], f[3], f[4], {f[1]}, {f[2]}, {}};
        for (size_t i = 5; i + 1 < f.size(); i += 2) {
            r.args.push_back(f[i]);
            r.files.push_back(f[i]);
            r.sizes.push_back(f[i + 1]);
        }
        runs.push_back(r);
    }
    return runs;
}

// Runs every tool of the kit through the stand-in while body runs.
void recording(const std::function<void()> &body) {
    fs::remove_all(IMR_TOOL_RECORD);
    fs::create_directories(IMR_TOOL_RECORD);
    fs::create_directories(IMR_RECORDED_TOOLS);
    std::vector<std::string> tools = sandbox::names_in(kToolDir);
    for (const std::string &tool : tools) {
        fs::rename(std::string(kToolDir) + "/" + tool, std::string(IMR_RECORDED_TOOLS) + "/" + tool);
        fs::create_symlink(IMR_RECORD_TOOL, std::string(kToolDir) + "/" + tool);
    }
    body();
    for (const std::string &tool : tools) {
        fs::remove(std::string(kToolDir) + "/" + tool);
        fs::rename(std::string(IMR_RECORDED_TOOLS) + "/" + tool, std::string(kToolDir) + "/" + tool);
    }
}

// Whether path names a file of a build: one of /tmp or of the temp area
// (under /share), straight in it.
bool is_temp_file(const std::string &path) {
    bool in_tmp = path.rfind("/tmp/", 0) == 0;
    if (!in_tmp && path.rfind("/share/", 0) != 0) return false;
    const std::string dir = in_tmp ? "/tmp/" : "/.@__thumb_tmp/";
    size_t at = path.find(dir);
    if (at == std::string::npos) return false;
    size_t name = at + dir.size();
    return name < path.size() && path.find('/', name) == std::string::npos;
}

// Where the file of a build that a word names begins (it runs to the end
// of the word, as in JPEG:/tmp/x), or npos.
size_t temp_path_at(const std::string &word) {
    for (const char *area : {"/share/", "/tmp/"})
        if (size_t at = word.find(area); at != std::string::npos && is_temp_file(word.substr(at))) return at;
    return std::string::npos;
}

std::vector<std::string> temp_paths(const ToolRun &r) {
    std::vector<std::string> paths;
    std::vector<std::string> texts = r.args;
    texts.push_back(r.in);
    texts.push_back(r.out);
    for (const std::string &text : texts)
        if (size_t at = temp_path_at(text); at != std::string::npos) paths.push_back(text.substr(at));
    return paths;
}

// The photo a word reads in place, from the volume (maybe after a format
// such as "JPEG:"), or "".
std::string photo_read(const std::string &word) {
    size_t at = word.find("/share/");
    return at == std::string::npos || temp_path_at(word) != std::string::npos ? "" : word.substr(at);
}

// Which runs belong to one photo's build: those that share a temp file,
// a pipe or the photo they read in place, one group each (union-find over
// the runs).
std::vector<int> groups_of(const std::vector<ToolRun> &runs) {
    std::vector<int> parent(runs.size());
    std::iota(parent.begin(), parent.end(), 0);
    std::function<int(int)> root = [&](int i) { return parent[i] == i ? i : parent[i] = root(parent[i]); };
    std::map<std::string, int> first_with;
    for (size_t i = 0; i < runs.size(); ++i) {
        std::vector<std::string> keys = temp_paths(runs[i]);
        for (const std::string &end : {runs[i].in, runs[i].out})
            if (end.rfind("pipe:", 0) == 0) keys.push_back(end);
        for (const std::string &arg : runs[i].args)
            if (std::string photo = photo_read(arg); !photo.empty()) keys.push_back(photo);
        for (const std::string &key : keys) {
            auto [it, fresh] = first_with.emplace(key, static_cast<int>(i));
            if (!fresh) parent[root(static_cast<int>(i))] = root(it->second);
        }
    }
    std::vector<int> group(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) group[i] = root(static_cast<int>(i));
    return group;
}

std::string quoted(const std::string &word) {
    std::string q = "'";
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// word for the bare script: the photo's copy, or the photo read in place,
// becomes "$P" (the photo itself), after a format if it had one; every
// other temp file one in the script's own "$T".
std::string bare_word(const std::string &word, const std::string &copy) {
    if (word == copy) return "\"$P\"";
    if (word.size() > copy.size() && word.compare(word.size() - copy.size(), copy.size(), copy) == 0)
        return quoted(word.substr(0, word.size() - copy.size())) + "\"$P\"";
    size_t at = temp_path_at(word);
    if (at == std::string::npos) return quoted(word);
    std::string path = word.substr(at);
    return (at ? quoted(word.substr(0, at)) : "") +
           (path == copy ? "\"$P\"" : "\"$T/" + fs::path(path).filename().string() + "\"");
}

bool is_file_path(const std::string &end) { return !end.empty() && end[0] == '/' && end != "/dev/null"; }

// One stage of a pipeline: settings, tool, arguments, stderr away.
std::string stage(const ToolRun &r, const std::string &copy) {
    std::string line = r.settings;
    line += quoted(r.tool);
    for (const std::string &arg : r.args) line += " " + bare_word(arg, copy);
    return line + " 2>/dev/null";
}

// The shell lines of one photo's runs (in the order they started), each
// pipeline as the pipes between the runs show it.
std::string bare_lines(const std::vector<const ToolRun *> &group, const std::string &copy) {
    std::string lines;
    std::vector<bool> placed(group.size());
    auto reader_of = [&](const ToolRun *w) -> int {
        for (size_t k = 0; k < group.size(); ++k)
            if (w->out.rfind("pipe:", 0) == 0 && group[k]->in == w->out) return static_cast<int>(k);
        return -1;
    };
    for (size_t k = 0; k < group.size(); ++k) {
        bool fed = false;
        for (const ToolRun *w : group) fed = fed || (group[k]->in.rfind("pipe:", 0) == 0 && w->out == group[k]->in);
        if (fed || placed[k]) continue;
        const ToolRun *r = group[k];
        std::string line = stage(*r, copy) + (is_file_path(r->in) ? " <" + bare_word(r->in, copy) : " </dev/null");
        for (int next; (next = reader_of(r)) >= 0; r = group[next]) {
            placed[next] = true;
            line += " | " + stage(*group[next], copy);
        }
        line += is_file_path(r->out) ? " >" + bare_word(r->out, copy) : " >/dev/null";
        lines += line + "\n";
    }
    return lines;
}

// The photo of folder that a run read, itself or a copy of it: the file
// of the photo's size.
std::string photo_copy(const std::vector<const ToolRun *> &group, const std::map<long long, std::string> &by_size,
                       std::string *photo) {
    for (const ToolRun *r : group)
        for (size_t i = 0; i < r->files.size(); ++i) {
            auto it = r->sizes[i].empty() ? by_size.end() : by_size.find(std::atoll(r->sizes[i].c_str()));
            if (it != by_size.end() && r->files[i][0] == '/') {
                *photo = it->second;
                return r->files[i];
            }
        }
    return "";
}

// Writes a script per photo of folder with the tool runs the library's
// build of it made, and the list that xargs takes; prints one photo's.
void write_bare_scripts(const std::string &folder, const std::vector<ToolRun> &runs) {
    std::map<long long, std::string> by_size;
    int photos = 0;
    for (const auto &entry : fs::directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        ++photos;
        by_size.emplace(static_cast<long long>(entry.file_size()), entry.path());
    }
    std::vector<int> group = groups_of(runs);
    std::map<int, std::vector<const ToolRun *>> members;
    for (size_t i = 0; i < runs.size(); ++i) members[group[i]].push_back(&runs[i]);
    fs::remove_all(kBare);
    fs::create_directories(kBare);
    std::ofstream list(std::string(kBare) + "/list");
    int scripts = 0;
    for (const auto &[root, runs_of_photo] : members) {
        std::string photo, copy = photo_copy(runs_of_photo, by_size, &photo);
        if (copy.empty()) continue;
        std::string script = std::string(kBare) + "/" + std::to_string(scripts++);
        fs::create_directories(script + ".d");
        std::string text = "P=\"$1\" T=\"$2\"\n" + bare_lines(runs_of_photo, copy);
        sandbox::write_file(script + ".sh", text);
        list << script << ".sh " << photo << " " << script << ".d\n";
        if (scripts == 1)
            std::printf("the bare commands of one photo (P: the photo, T: a folder of its own):\n%s", text.c_str());
    }
    std::printf("%d photos' bare commands from %zu tool runs%s\n", scripts, runs.size(),
                scripts == photos ? "" : " (not one script a photo: the figure is off)");
}

void against_xargs() {
    int cores = usable_cores();
    int count = std::min(kSetSize, 8 * cores);
    std::string folder = copied_folder("Many", count);
    std::printf("\n");
    recording([&] { generate(folder, cores); });
    write_bare_scripts(folder, recorded_runs());
    std::string bare_run = "xargs -P " + std::to_string(cores) + " -n 3 sh <" + kBare + "/list >/dev/null 2>&1";
    std::vector<double> library, bare, ratio;
    for (int r = 0; r < runs(); ++r) {
        library.push_back(generate(folder, cores));
        bare.push_back(timed([&] { run(bare_run); }));
        ratio.push_back(library.back() / bare.back());
    }
    std::printf(
        "imr generate --jobs %d over %d photos: %.2f s; the same commands by xargs -P %d: %.2f s, medians of %d\n"
        "  ratio, run by run: median %.2f (target 1.05), from %.2f to %.2f\n",
        cores, count, median(library), cores, median(bare), runs(), median(ratio),
        *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()));
    std::fflush(stdout);
}

// ---- colour

std::string size_of(const std::string &image) {
    images::Size s = images::size_of(image);
    return std::to_string(s.width) + "x" + std::to_string(s.height);
}

// RMSE (0 to 1) of thumb against ImageMagick's colour-managed thumbnail
// of photo at thumb's size.
double rmse_to_managed(const std::string &photo, const std::string &thumb) {
    run("/usr/bin/convert " + photo + " -profile " + kSrgb + " -thumbnail " + size_of(thumb) +
        "! -strip /tmp/managed.png");
    std::string text = output_of("/usr/bin/compare -metric RMSE " + thumb + " /tmp/managed.png null: 2>&1");
    size_t open = text.find('(');
    return open == std::string::npos ? -1 : std::atof(text.c_str() + open + 1);
}

bool carries_profile(const std::string &image) {
    return !output_of("/usr/bin/identify -format '%[profiles]' " + image + " 2>/dev/null").empty();
}

void colour_row(const char *what, const std::string &photo, const std::string &thumb) {
    std::printf("  %-28s RMSE %.4f (target 0.03), %s, %ju bytes, %s\n", what, rmse_to_managed(photo, thumb),
                size_of(thumb).c_str(), static_cast<uintmax_t>(fs::file_size(thumb)),
                carries_profile(thumb) ? "with a profile" : "no profile");
}

void colour() {
    std::string folder = std::string(kPhotos) + "/Wide";
    fs::create_directories(folder);
    std::string photo = folder + "/WIDE.JPG";
    fs::copy_file(wide_photo(), photo, fs::copy_options::overwrite_existing);
    generate(folder, 1);
    std::printf("\na 6000 x 4000 photo in Adobe RGB against ImageMagick's colour-managed thumbnail:\n");
    colour_row("imr generate, s100", photo, folder + "/.@__thumb/s100WIDE.JPG");
    colour_row("imr generate, s800", photo, folder + "/.@__thumb/s800WIDE.JPG");
    for (int size : {100, 800}) {
        std::string out = "/tmp/exact" + std::to_string(size) + ".jpg";
        run(std::string(IMR_CLI) + " thumb " + photo + " " + out + " --size " + std::to_string(size) +
            " >/dev/null 2>&1");
        colour_row(("imr thumb --size " + std::to_string(size)).c_str(), photo, out);
    }
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
    ensure_photos();
    sandbox::enter_with_real_tools(argc, argv);
    fs::copy_file(IMR_INIT_SCRIPT, kScript, fs::copy_options::overwrite_existing);
    fs::create_directories(kScratch);
    run(std::string("mount -t tmpfs tmpfs ") + kScratch);
    mount_volume();
    std::printf("cores: %d; load average: %s", usable_cores(), sandbox::read_file("/proc/loadavg").c_str());
    std::fflush(stdout);
    const char *only = std::getenv("IMR_BENCH_ONLY");
    const std::pair<const char *, void (*)()> parts[] = {
        {"page", page}, {"worker", worker}, {"xargs", against_xargs}, {"colour", colour}};
    for (const auto &[name, part] : parts)
        if (!only || std::string(only) == name) part();
    return 0;
}
