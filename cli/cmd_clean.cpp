// imr clean FOLDER: thumbnails and descriptions whose photos are gone.
#include <dirent.h>

#include <cstdio>

#include "ImR.h"
#include "cli.h"

namespace imr {
namespace {

// Counts the entries of both stores before and after the library's cleaning and reports the
// difference: 40 before and 37 after print "removed 3 of 40 entries". The result rests on the two
// counts alone.
const char kHelp[] =
    "usage: imr clean FOLDER\n"
    "\n"
    "Removes from FOLDER's thumbnail store (.@__thumb) and description store\n"
    "(.@__desc) the entries whose photo is no longer in FOLDER, and tells how\n"
    "many went.\n";

// Entries of the two stores, not counting . and ..
int store_entries(const std::string &folder) {
    int n = 0;
    for (const char *store : {"/" IMR_THUMB_DIR, "/" IMR_DESC_DIR}) {
        DIR *dir = opendir((folder + store).c_str());
        // A store that cannot be opened adds nothing, so a folder with neither store gives
        // "removed 0 of 0 entries".
        if (!dir) continue;
        while (const struct dirent *e = readdir(dir)) {
            std::string name = e->d_name;
            // The comparison adds 1 for a real entry and 0 for the two dot names.
            n += name != "." && name != "..";
        }
        closedir(dir);
    }
    return n;
}

int run(const Args &args) {
    const std::string folder = args.operands()[0];
    require_folder(folder);
    int before = store_entries(folder);
    ImR_Clean_Useless_Thumb(folder.c_str());
    int after = store_entries(folder);
    std::printf("removed %d of %d entries\n", before - after, before);
    return 0;
}

}  // namespace

const Command kClean = {"clean", "remove thumbnails whose photos are gone", kHelp, {}, 1, 1, "FOLDER", run};

}  // namespace imr
