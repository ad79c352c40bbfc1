/*
 * Turns the command line into Options or ends the process. parse_options() walks argv once, takes
 * the flags itself and looks the options with a value up in kSettings, whose pointers to members
 * say which field set_value() fills. Complaints go through refuse(), which does not come back, so
 * the code after a check can rely on it.
 */
#include "options.h"

#include "inbox.h"
#include "common/escape.h"
#include "places.h"

#include <cstdio>
#include <cstdlib>
#include <set>

namespace imrd {
namespace {

const char kUsage[] = "usage: imrd [--poll SECONDS] [--jobs N] [--log FILE] [--verbose] | --help | --version\n";

const char kHelp[] =
    "\n"
    "The image-resize daemon of the photo service: it takes the requests of\n"
    "the photo pages and of imr request off the message queue and builds the\n"
    "thumbnails of each folder asked for, the page asked for first.  It runs\n"
    "as root, holds " IMR_PLACE_PID_FILE " and is started by " IMR_PLACE_INIT_SCRIPT
    "\n"
    "or systemd (imrd.service).\n"
    "\n"
    "  --poll SECONDS  how often to try again to make the queue when it cannot\n"
    "                  be had (default 30)\n"
    "  --jobs N        photos built at once (default: the number of cores)\n"
    "  --log FILE      write the log to FILE, reopened on SIGHUP (after a log\n"
    "                  rotation); default: standard error\n"
    "  --verbose       the library's and the tools' own lines in the log too\n"
    "  --help          this text\n"
    "  --version       the version\n"
    "\n"
    "SIGTERM and SIGINT end it after the photos in progress; SIGUSR1 wakes it.\n";

[[noreturn]] void refuse(const std::string &why) {
    std::fprintf(stderr, "imrd: %s\n%simrd --help says more.\n", why.c_str(), kUsage);
    std::exit(2);
}

std::string shown(const char *text) { return imr::escape(text, imr::Escape::line); }

// Where each option's value goes.
struct Setting {
    const char *name;
    // One of the two pointers is set and the other null; set_value() looks at text first and takes
    // a row without it as a number.
    int Options::*number;        // a whole number from 1
    std::string Options::*text;  // any text that is not empty
};
constexpr Setting kSettings[] = {
    {"--poll", &Options::poll_seconds, nullptr},
    {"--jobs", &Options::builders, nullptr},
    {"--log", nullptr, &Options::log_path},
};

const Setting *setting(const std::string &name) {
    for (const Setting &s : kSettings)
        if (name == s.name) return &s;
    return nullptr;
}

void set_value(const Setting &s, const char *value, Options *options) {
    if (s.text) {
        if (!*value) refuse(std::string(s.name) + " needs a file name");
        options->*s.text = value;
        return;
    }
    // 0 stands for every bad number, so "0", "-3", "4x" and "2147483648" are all refused here.
    int number = whole_positive(value);
    if (number == 0) refuse(std::string(s.name) + " " + shown(value) + ": not a whole number from 1");
    options->*s.number = number;
}

}  // namespace

Options parse_options(int argc, char **argv, int default_builders) {
    Options options;
    options.builders = default_builders;
    // Only as the sole argument; beside others it is left to the loop below, which refuses it as
    // an option name.
    if (argc == 2 && std::string(argv[1]) == "--help") {
        std::printf("%s%s", kUsage, kHelp);
        std::exit(0);
    }
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("imrd %s\n", IMR_VERSION);
        std::exit(0);
    }
    std::set<std::string> seen;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        // Names alone go into the set, as values are stepped over: "--poll 5 --jobs 5" passes,
        // while a second --jobs is refused even with the same value.
        if (!seen.insert(name).second) refuse(shown(argv[i]) + " given twice");
        if (name == "--verbose") {
            options.verbose = true;
            continue;
        }
        if (name == "--help" || name == "--version") refuse(name + " takes no other option");
        const Setting *s = setting(name);
        if (!s) refuse("unknown option " + shown(argv[i]));
        if (i + 1 >= argc) refuse(name + " needs a value");
        // The step past the value keeps it from being read as an option: "--log --verbose" logs to
        // a file named --verbose.
        set_value(*s, argv[++i], &options);
    }
    return options;
}

}  // namespace imrd
