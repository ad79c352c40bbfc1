// imr list FOLDER: one page of the folder, as a table or as JSON.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>

#include "ImR.h"
#include "cli.h"

namespace imr {
namespace {

// Prints one page of a folder listing from a single ImR_Page_Content record. run() checks the
// arguments, has the library fill the record and go over its thumbnails, and passes it to
// print_table() or print_json(), which only read it. Both walk the entries up to entries_of() and
// escape names for their own format.
const char kHelp[] =
    "usage: imr list FOLDER [--page N] [--sort name|size|date] [--user NAME] [--json]\n"
    "\n"
    "Shows one page of FOLDER as the photo pages list it: 18 entries, folders\n"
    "first, and how many photos of the page have no small thumbnail yet.\n"
    "\n"
    "  --page N      the page, from 1 (default 1); past the end the last is shown\n"
    "  --sort S      name (default), size (files largest first) or date\n"
    "                (newest first, folders too; mtime, its old name, is still\n"
    "                taken); a number is taken as it is\n"
    "  --user NAME   list as NAME, who sees only the shares NAME may read\n"
    "                (default admin, who sees them all)\n"
    "  --json        one JSON object instead of a table\n"
    "\n"
    "Table: a header line, then one line per entry: kind, size in bytes (the\n"
    "low 32 bits, signed, as the listing records it), modification time in\n"
    "UTC, name.  In names a backslash is written \\\\, a newline \\n, a tab \\t,\n"
    "a carriage return \\r, other control bytes and bytes outside well-formed\n"
    "UTF-8 \\xNN.\n"
    "\n"
    "JSON: the page record's fields entry_count, missing_thumbs, file_count,\n"
    "folder_count, page_count, page_num (as asked), sorttype, path, and\n"
    "entries, a list of {kind (0 folder, 1 file), name, size, mtime (seconds\n"
    "since 1970, UTC)}.  Names are bytes, JSON strings are Unicode: well-formed\n"
    "UTF-8 is written as it is, control bytes and every byte outside\n"
    "well-formed UTF-8 as \\u00XX, that is read as Latin-1; mapping each\n"
    "\\u00XX back to the byte XX gives the name's exact bytes.\n";

// Bounds the loops over entries[]: a negative count gives 0 and a too large one IMR_PAGE_ENTRIES.
// The JSON field entry_count still shows the record's own number.
int entries_of(const ImR_Page_Content &page) { return std::clamp(page.entry_count, 0, IMR_PAGE_ENTRIES); }

void print_table(const ImR_Page_Content &page) {
    // page_num stays as asked even past the end: page 9 of a folder with 3 pages shows as "3 of 3
    // (asked for 9)".
    std::string shown = page.page_num > page.page_count
                            ? std::to_string(page.page_count) + " of " + std::to_string(page.page_count) +
                                  " (asked for " + std::to_string(page.page_num) + ")"
                            : std::to_string(page.page_num) + " of " + std::to_string(page.page_count);
    std::printf("page %s, %d files, %d folders, %d missing thumbnails: %s\n", shown.c_str(), page.file_count,
                page.folder_count, page.missing_thumbs, escape(page.path, Escape::line).c_str());
    for (int i = 0; i < entries_of(page); ++i) {
        const ImR_Page_Entry &e = page.entries[i];
        // Eleven columns hold the widest int, -2147483648. As the size is the low 32 bits, signed,
        // a file of 3221225472 bytes shows as -1073741824.
        std::printf("%-6s %11d  %s  %s\n", e.kind == IMR_ENTRY_FOLDER ? "folder" : "file", e.size,
                    iso_utc(e.mtime).c_str(), escape(e.name, Escape::line).c_str());
    }
}

void print_json(const ImR_Page_Content &page) {
    // The %s for path, like the one for name below, has no quotes around it in the format:
    // escape() with Escape::json has to supply the whole JSON string.
    std::printf(
        "{\n  \"entry_count\": %d,\n  \"missing_thumbs\": %d,\n  \"file_count\": %d,\n"
        "  \"folder_count\": %d,\n  \"page_count\": %d,\n  \"page_num\": %d,\n  \"sorttype\": %d,\n"
        "  \"path\": %s,\n  \"entries\": [",
        page.entry_count, page.missing_thumbs, page.file_count, page.folder_count, page.page_count, page.page_num,
        page.sorttype, escape(page.path, Escape::json).c_str());
    for (int i = 0; i < entries_of(page); ++i) {
        const ImR_Page_Entry &e = page.entries[i];
        // The comma goes before each entry but the first, so none trails after the last.
        std::printf("%s\n    {\"kind\": %d, \"name\": %s, \"size\": %d, \"mtime\": %d}", i ? "," : "", e.kind,
                    escape(e.name, Escape::json).c_str(), e.size, e.mtime);
    }
    // With no entries the list closes on the same line, as "[]".
    std::printf("%s]\n}\n", entries_of(page) ? "\n  " : "");
}

int run(const Args &args) {
    const std::string folder = args.operands()[0];
    auto page = std::make_unique<ImR_Page_Content>();
    // The checks on the command line come before the folder is touched, so a bad option is
    // reported as a usage error (status 2) even when the folder cannot be opened either (status
    // 1).
    check_fits(folder, sizeof page->path, "FOLDER");
    const int page_num = args.integer("page", 1, 1, INT_MAX);
    const int sort = sort_type(args);
    const std::string user = args.text("user", "admin");
    require_folder(folder);
    if (ImR_Get_Page_Content(folder.c_str(), page_num, sort, user.c_str(), page.get()) != 0)
        throw Failure("cannot list " + escape(folder, Escape::line) + " as " + escape(user, Escape::line) +
                      ": its share is not one this user may read");
    // Works on the record just filled, so it has to come after the listing succeeded and before
    // missing_thumbs is printed.
    ImR_Check_Page_Thumb(page.get());
    if (args.has("json"))
        print_json(*page);
    else
        print_table(*page);
    return 0;
}

}  // namespace

// The 1, 1 stand for exactly one operand; run() relies on that when it reads operands()[0] without
// looking at the size.
const Command kList = {"list",   "show one page of a folder listing",
                       kHelp,    {{"page", true}, {"sort", true}, {"user", true}, {"json", false}},
                       1,        1,
                       "FOLDER", run};

}  // namespace imr
