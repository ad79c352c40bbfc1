// How the tools are started, whichever way the library runs them (the shell,
// directly, the platform's runner): their settings, limits and mask, and
// the platform runner's results where the interface promises them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <sstream>

#include "include/ImR.h"
#include "tests/support/sandbox.h"

namespace {

using sandbox::FakeTool;
using sandbox::read_file;
using sandbox::write_file;

constexpr const char *kFolder = "/share/P";
constexpr const char *kRuns = "/tmp/convert-runs";

// A convert that notes, for each run, its first argument, the one-thread
// setting, its CPU limit and its mask, and writes its output file.
void record_convert_runs() {
    unlink(kRuns);
    write_file("/usr/local/sbin/convert", std::string("#!/bin/sh\nfor last; do :; done\n") +
                                              "echo \"$1 [$MAGICK_THREAD_LIMIT] $(ulimit -t) $(umask)\" >> " + kRuns +
                                              "\nprintf turned > \"${last#JPEG:}\"\n");
    chmod("/usr/local/sbin/convert", 0755);
}

std::vector<std::string> convert_runs() {
    std::vector<std::string> runs;
    std::istringstream in(read_file(kRuns));
    for (std::string line; std::getline(in, line);) runs.push_back(line);
    return runs;
}

// The folder pass of ImR_Generate_Thumb_Jobs over every photo of kFolder.
int build_folder(int jobs) {
    ImR_Page_Content page;
    std::memset(&page, 0, sizeof page);
    std::strncpy(page.path, kFolder, sizeof page.path - 1);
    page.page_num = 1;
    volatile int stop = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int built = ImR_Generate_Thumb_Jobs(&page, &stop, 0, jobs, IMR_PASS_FOLDER);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    return built;
}

// The thumbnails of EXIF-turned photos are made by convert through the
// shell, then turned by convert through the platform's runner.  Both get
// the one-thread setting when builders run at once, and the tools' limits;
// the library's tools make private files, the platform runner's tools
// under the caller's mask.
TEST(ToolSetup, EveryConvertOfATurnedThumbnailGetsTheBuildersSettings) {
    for (int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        sandbox::reset();
        sandbox::configure_default_share();
        sandbox::make_dirs(kFolder);
        FakeTool("/usr/local/sbin/jhead").prints("1000 x 800\nOrientation: 6\n");
        FakeTool("/usr/local/sbin/djpeg").prints("pnm");
        record_convert_runs();
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg"}) write_file(std::string(kFolder) + "/" + name, "photo");
        umask(022);
        EXPECT_EQ(build_folder(jobs), 3);
        const std::string threads = jobs > 1 ? "[1]" : "[]";
        size_t thumbnails = 0, turns = 0;
        for (const std::string &run : convert_runs()) {
            if (run == "-thumbnail " + threads + " 60 0077") ++thumbnails;
            if (run == "-rotate " + threads + " 60 0022") ++turns;
        }
        EXPECT_EQ(thumbnails, 6u) << read_file(kRuns);
        EXPECT_EQ(turns, 6u) << read_file(kRuns);
        EXPECT_EQ(convert_runs().size(), 12u) << read_file(kRuns);
    }
}

// jpeg_rotate gives the platform runner's result for the turn as it is,
// now that the runner is called in a child of the library's.
TEST(ToolSetup, TurnGivesThePlatformRunnersResult) {
    sandbox::reset();
    sandbox::make_dirs(kFolder);
    const std::string image = std::string(kFolder) + "/s100a.jpg";
    write_file("/usr/local/sbin/killed", "#!/bin/sh\nkill -9 $$\n");
    chmod("/usr/local/sbin/killed", 0755);
    struct Case {
        const char *what;
        std::function<void()> convert;
        int result;
    } cases[] = {
        {"success", [] { FakeTool("/usr/local/sbin/convert"); }, 0},
        {"another exit status", [] { FakeTool("/usr/local/sbin/convert").exits(3); }, -3},
        {"a signal", [] { symlink("/usr/local/sbin/killed", "/usr/local/sbin/convert"); }, -2},
        {"no program", [] {}, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        unlink("/usr/local/sbin/convert");
        c.convert();
        write_file(image, "image");
        EXPECT_EQ(jpeg_rotate(image.c_str(), 6, nullptr), c.result);
    }
}

}  // namespace
