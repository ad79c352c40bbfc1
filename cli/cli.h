// imr, the command-line front end of the image library: what the
// subcommands share.  Each subcommand is a thin layer over the calls of
// ImR.h; this program sees nothing of the library but that header.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/escape.h"
#include "common/output.h"

namespace imr {

// A bad command line: "imr: ..." on standard error, exit status 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// An operation that failed: "imr: ..." with the reason, exit status 1.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Option {
    const char *name;  // without the leading "--"
    bool takes_value;
    char letter = 0;  // a short form "-X" of the option, if it has one
};

// A subcommand's command line: options ("--name VALUE", "--name=VALUE" or
// a bare "--flag") anywhere among the operands, "--" ending the options.
class Args {
  public:
    Args(const std::vector<std::string> &words, const std::vector<Option> &known);

    bool help() const { return help_; }
    const std::vector<std::string> &operands() const { return operands_; }
    bool has(const std::string &name) const { return values_.count(name) != 0; }
    // The option's value, or fallback when it was not given.
    std::string text(const std::string &name, const std::string &fallback) const;
    // The option's value as a decimal integer within [min, max].
    int integer(const std::string &name, int fallback, int min, int max) const;
    // The code that the option's value names in table, or fallback.
    int choice(const std::string &name, const std::map<std::string, int> &table, int fallback) const;

  private:
    // Records the option at words[i]; the index of the last word it took.
    size_t take_option(const std::vector<std::string> &words, size_t i, const std::vector<Option> &known);

    std::map<std::string, std::string> values_;
    std::vector<std::string> operands_;
    bool help_ = false;
};

// Reads text as a whole decimal integer within [min, max]; what names the
// value in the error message.
int parse_int(const std::string &text, const std::string &what, int min, int max);

struct Command {
    const char *name;
    const char *summary;  // one line for imr --help
    const char *help;     // the usage text of imr NAME --help
    std::vector<Option> options;
    size_t min_operands, max_operands;
    const char *operand_names;  // for "missing ..." messages, as in the usage
    int (*run)(const Args &args);
};

extern const Command kGenerate, kList, kThumb, kSize, kRotate, kWatermark, kClean, kRequest, kStatus;

// Sort types by name (common/sort.h), or a number as it is.
int sort_type(const Args &args);

// call(), with what the library and the tools print on the way kept off
// the terminal unless the command was given --verbose: they print names
// raw, and their noise would come before the command's own clear words.
template <class Call>
auto quietly(const Args &args, Call call) {
    if (args.has("verbose")) return call();
    Muted out(1), err(2);
    return call();
}

// Refuses a path that does not fit a record field of `room` bytes.
void check_fits(const std::string &path, size_t room, const char *what);

// The path into a record's field, NUL included; refused (as check_fits()
// does) when it does not fit.
template <size_t N>
void set_field(char (&field)[N], const std::string &path, const char *what) {
    check_fits(path, N, what);
    std::memcpy(field, path.c_str(), path.size() + 1);
}

// Fails unless path can be opened as a directory (the library ends the
// process on some folders it cannot open, so callers look first).
void require_folder(const std::string &path);

// Text helpers (text.cpp); names are escaped by escape() (common/escape.h).
std::string iso_utc(int32_t seconds);

}  // namespace imr
