// imr status FOLDER [--page N] [--sort T]: how far the thumbnail work on a
// folder is, and whether the daemon works on that page.
#include <climits>
#include <cstdio>

#include "ImR.h"
#include "cli.h"

namespace imr {
namespace {

// Puts two separate questions to the library, the folder's count and whether the job matches
// folder, page and sort order, and prints both answers together once the arguments and the folder
// have been checked.
const char kHelp[] =
    "usage: imr status FOLDER [--page N] [--sort name|size|date]\n"
    "\n"
    "Prints two lines about the thumbnail work on FOLDER:\n"
    "  count: N        the folder's count of photos still waiting for\n"
    "                  thumbnails, or none when there is no count\n"
    "  same job: yes   the job working on FOLDER is the image-resize daemon's\n"
    "                  job for page N (default 1) in sort order T (default\n"
    "                  name; a number is taken as it is); no otherwise\n";

int run(const Args &args) {
    const std::string folder = args.operands()[0];
    // Page 0 is within range here, while imr request starts at 1.
    const int page = args.integer("page", 1, 0, INT_MAX);
    const int sort = sort_type(args);
    require_folder(folder);
    int waiting = ImR_Check_Count_Down_Number(folder.c_str());
    // Just an answer of exactly 1 counts as the same job; a negative one prints no.
    bool same = ImR_Is_The_Same_Job(folder.c_str(), page, sort) == 1;
    // A count of 0 or below prints as none. The temporary string lives until printf returns.
    std::printf("count: %s\nsame job: %s\n", waiting > 0 ? std::to_string(waiting).c_str() : "none",
                same ? "yes" : "no");
    return 0;
}

}  // namespace

const Command kStatus = {"status", "show the progress of the thumbnail work on a folder",
                         kHelp,    {{"page", true}, {"sort", true}},
                         1,        1,
                         "FOLDER", run};

}  // namespace imr
