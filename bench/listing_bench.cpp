// Listing speed: a page of a folder of 2047 entries, as a whole process
// (list_page), against `ls -l --sort=size` on the same folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/sandbox.h"

extern char **environ;

namespace {

constexpr const char *kFolder = "/share/Photos/Listing";

void make_folder() {
    for (int i = 0; i < 1023; ++i) sandbox::make_dirs(kFolder + std::string("/album ") + std::to_string(i));
    for (int i = 0; i < 1024; ++i) {
        std::string name = kFolder + std::string("/IMG_") + std::to_string(i) + ".JPG";
        sandbox::write_file(name, std::string(static_cast<size_t>((i * 7919) % 4096), 'x'));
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
    std::string sort = std::to_string(state.range(0));
    for (auto _ : state) run({IMR_LIST_PAGE, kFolder, sort});
}

void LsSortSize(benchmark::State &state) {
    for (auto _ : state) run({"/bin/ls", "-l", "--sort=size", kFolder});
}

BENCHMARK(ListPage)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LsSortSize)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) ms_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        double ls = ms_["LsSortSize/real_time"];
        for (const char *sort : {"0", "1", "2"})
            if (ls > 0)
                GetOutputStream() << "list page, sort type " << sort << " / ls -l --sort=size: "
                                  << ms_[std::string("ListPage/") + sort + "/real_time"] / ls << "\n";
    }

  private:
    std::map<std::string, double> ms_;
};

}  // namespace

int main(int argc, char **argv) {
    sandbox::enter(argc, argv);
    sandbox::reset();
    make_folder();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
