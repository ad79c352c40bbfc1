// Listing speed: page 1 of a folder of 2047 and of 100,000 entries, half
// folders and half files, as a whole process (list_page), against `ls -f`
// (names only, unsorted) and `ls -l --sort=size` on the same folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

extern char **environ;

namespace {

constexpr int kSizes[] = {2047, 100000};

std::string folder(int64_t entries) { return "/share/Photos/Listing" + std::to_string(entries); }

// entries / 2 folders "album N" and the rest files "IMG_N.JPG" of up to 4 KiB.
void make_folder(int entries) {
    std::string dir = folder(entries);
    sandbox::make_dirs(dir);
    for (int i = 0; i < entries / 2; ++i) sandbox::make_dirs(dir + "/album " + std::to_string(i));
    for (int i = 0; i < entries - entries / 2; ++i) {
        std::string photo = dir + "/IMG_" + std::to_string(i) + ".JPG";
        sandbox::write_file(photo, std::string(static_cast<size_t>((i * 7919) % 4096), 'x'));
    }
}

void run(std::vector<std::string> argv) {
    std::vector<char *> args;
    for (std::string &a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int status = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
        status != 0)
        std::abort();
    posix_spawn_file_actions_destroy(&actions);
}

void ListPage(benchmark::State &state) {
    std::string dir = folder(state.range(0)), sort = std::to_string(state.range(1));
    for (auto _ : state) run({IMR_LIST_PAGE, dir, sort});
}

void LsF(benchmark::State &state) {
    std::string dir = folder(state.range(0));
    for (auto _ : state) run({"/bin/ls", "-f", dir});
}

void LsSortSize(benchmark::State &state) {
    std::string dir = folder(state.range(0));
    for (auto _ : state) run({"/bin/ls", "-l", "--sort=size", dir});
}

void for_each_size(benchmark::internal::Benchmark *b) {
    for (int n : kSizes) b->Args({n});
}

void for_each_size_and_sort(benchmark::internal::Benchmark *b) {
    for (int n : kSizes)
        for (int sort : {0, 1, 2}) b->Args({n, sort});
}

BENCHMARK(ListPage)->Apply(for_each_size_and_sort)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LsF)->Apply(for_each_size)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LsSortSize)->Apply(for_each_size)->Unit(benchmark::kMillisecond)->UseRealTime();

// The console report, then for each folder size and sort type the list
// page's time over each ls's (the fastest repetition of each).
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
            std::string key = r.run_name.function_name + "/" + r.run_name.args;
            double ms = r.GetAdjustedRealTime();
            if (!ms_.count(key) || ms < ms_[key]) ms_[key] = ms;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (int n : kSizes)
            for (const char *sort : {"0", "1", "2"}) ratios(std::to_string(n), sort);
    }

  private:
    void ratios(const std::string &n, const char *sort) {
        double page = ms_["ListPage/" + n + "/" + sort], ls_f = ms_["LsF/" + n], ls_l = ms_["LsSortSize/" + n];
        if (page <= 0 || ls_f <= 0 || ls_l <= 0) return;
        char line[120];
        std::snprintf(line, sizeof line,
                      "%6s entries, sort type %s: %8.2f ms, / ls -f %5.2f, "
                      "/ ls -l --sort=size %5.3f\n",
                      n.c_str(), sort, page, page / ls_f, page / ls_l);
        GetOutputStream() << line;
    }

    std::map<std::string, double> ms_;
};

}  // namespace

int main(int argc, char **argv) {
    sandbox::enter(argc, argv);
    sandbox::reset();
    for (int n : kSizes) make_folder(n);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
