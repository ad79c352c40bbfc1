// imrd's command line.
#pragma once

#include <string>

namespace imrd {

struct Options {
    int poll_seconds = 30;
    int builders = 1;
    bool verbose = false;  // the library's own lines in the log too
    std::string log_path;  // the log file the daemon opens itself; empty: standard error
};

// The options of argv, with builders defaulting to default_builders.
// --help and --version print their text and end the program with 0; a bad
// command line ends it with 2, after a line that names the option and
// what is wrong with it, and the usage.
Options parse_options(int argc, char **argv, int default_builders);

}  // namespace imrd
