// Thumbnail speed: the JPEG engine and the folder pass against the bare
// tool commands they run, and against a plain convert with no pre-scale,
// on twenty 24-megapixel photos, in the test sandbox with the real tools.
//
// Each benchmark handles every photo once per iteration; the work happens in
// child processes, so only the real time means anything.  The time per
// photo and the ratios the library is held to are printed at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "include/ImR.h"
#include "tests/support/sandbox.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *kFolder = "/share/Photos/Bench";
constexpr const char *kOut = "/share/Photos/out.jpg";

std::vector<std::string> g_photos;

int photo_count() {
    const char *n = std::getenv("IMR_BENCH_PHOTOS");
    return n ? std::max(1, std::atoi(n)) : 20;
}

// 6000 x 4000 with the texture and file size of a real photo (about 8 MB).
void make_photos() {
    sandbox::make_dirs(kFolder);
    std::string first = std::string(kFolder) + "/IMG_0000.JPG";
    std::string draw =
        "/usr/bin/convert -seed 7 -size 1500x1000 plasma:fractal -resize 6000x4000! "
        "-attenuate 0.25 +noise Gaussian -quality 90 " +
        first;
    if (std::system(draw.c_str()) != 0) std::abort();
    g_photos.push_back(first);
    for (int i = 1; i < photo_count(); ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s/IMG_%04d.JPG", kFolder, i);
        fs::copy_file(first, name, fs::copy_options::overwrite_existing);
        g_photos.push_back(name);
    }
}

void run(const std::string &command) {
    if (std::system(command.c_str()) != 0) std::abort();
}

// The pre-scale the engine picks for a 6000-pixel side.
const char *pre_scale(int size) { return size == 100 ? "1/8" : "1/4"; }

void Library(benchmark::State &state) {
    int size = static_cast<int>(state.range(0));
    for (auto _ : state)
        for (const std::string &photo : g_photos)
            if (resize_jpeg_image_ex(photo.c_str(), kOut, size, 0, nullptr) != 0) std::abort();
}

void BarePipeline(benchmark::State &state) {
    int size = static_cast<int>(state.range(0));
    for (auto _ : state)
        for (const std::string &photo : g_photos)
            run(std::string("/usr/local/sbin/djpeg -scale ") + pre_scale(size) + " " + photo +
                " | /usr/local/sbin/convert -thumbnail " + std::to_string(size) + " -quality 85 - " + kOut +
                " 1>>/dev/null 2>&1");
}

void PlainConvert(benchmark::State &state) {
    int size = static_cast<int>(state.range(0));
    for (auto _ : state)
        for (const std::string &photo : g_photos)
            run("/usr/local/sbin/convert -thumbnail " + std::to_string(size) + " -quality 85 " + photo + " " + kOut +
                " 1>>/dev/null 2>&1");
}

void FolderPass(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(std::string(kFolder) + "/.@__thumb");
        state.ResumeTiming();
        if (ImR_Generate_Thumb(kFolder, 0) != static_cast<int>(g_photos.size())) std::abort();
    }
}

void BareTwoSizes(benchmark::State &state) {
    for (auto _ : state)
        for (const std::string &photo : g_photos)
            for (int size : {100, 800})
                run(std::string("/usr/local/sbin/djpeg -scale ") + pre_scale(size) + " " + photo +
                    " | /usr/local/sbin/convert -thumbnail " + std::to_string(size) + " -quality 85 - " + kOut +
                    " 1>>/dev/null 2>&1");
}

BENCHMARK(Library)->Arg(100)->Arg(800)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BarePipeline)->Arg(100)->Arg(800)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(PlainConvert)->Arg(100)->Arg(800)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(FolderPass)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BareTwoSizes)->Unit(benchmark::kMillisecond)->Iterations(2);

// Console output plus the ratios, from the real time of each run.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) milliseconds_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::ostream &out = GetOutputStream();
        out << "\nper photo (" << g_photos.size() << " photos of 6000 x 4000):\n";
        for (const auto &[name, ms] : milliseconds_)
            out << "  " << name << ": " << ms / static_cast<double>(g_photos.size()) << " ms\n";
        ratio(out, "library / bare pipeline at 100", "Library/100/iterations:2", "BarePipeline/100/iterations:2");
        ratio(out, "library / bare pipeline at 800", "Library/800/iterations:2", "BarePipeline/800/iterations:2");
        ratio(out, "plain convert / library at 100", "PlainConvert/100/iterations:2", "Library/100/iterations:2");
        ratio(out, "plain convert / library at 800", "PlainConvert/800/iterations:2", "Library/800/iterations:2");
        ratio(out, "folder pass / bare two sizes", "FolderPass/iterations:2", "BareTwoSizes/iterations:2");
    }

  private:
    void ratio(std::ostream &out, const char *what, const std::string &a, const std::string &b) {
        if (milliseconds_.count(a) && milliseconds_.count(b) && milliseconds_[b] > 0)
            out << what << ": " << milliseconds_[a] / milliseconds_[b] << "\n";
    }
    std::map<std::string, double> milliseconds_;
};

}  // namespace

int main(int argc, char **argv) {
    sandbox::enter_with_real_tools(argc, argv);
    make_photos();
    // The library and the tools print progress on stdout and stderr; the
    // report goes to the original stdout.
    std::ofstream report("/dev/fd/" + std::to_string(dup(1)));
    int null_fd = open("/dev/null", O_WRONLY);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    reporter.SetOutputStream(&report);
    reporter.SetErrorStream(&report);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
