// The command line of a subcommand, and the checks its operands share.
#include <dirent.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cli.h"
#include "common/sort.h"

namespace imr {
namespace {

// Turns a subcommand's words into operands and option values, then hands the values out by type.
// The constructor splits the words and passes options to take_option(), which stores their text
// under the long name. integer(), choice() and sort_type() parse that text only when asked, so a
// bad number or word is reported then, not while the line is split. Bad input ends in UsageError,
// a folder that cannot be opened in Failure.
const Option *find_option(const std::vector<Option> &known, const std::string &name) {
    for (const Option &option : known)
        if (name == option.name) return &option;
    return nullptr;
}

// Options are not looked up here, so a help word counts even where it would be another option's
// value, as in "--user -h"; after "--" it is an ordinary operand.
bool asks_for_help(const std::vector<std::string> &words) {
    for (const std::string &word : words) {
        if (word == "--") return false;
        if (word == "--help" || word == "-h") return true;
    }
    return false;
}

}  // namespace

Args::Args(const std::vector<std::string> &words, const std::vector<Option> &known) {
    help_ = asks_for_help(words);  // --help wins over whatever else is wrong with the line
    if (help_) return;
    bool options_done = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string &word = words[i];
        if (options_done || word == "-" || word.empty() || word[0] != '-')
            operands_.push_back(word);
        else if (word == "--")
            options_done = true;
        else
            i = take_option(words, i, known);
    }
}

size_t Args::take_option(const std::vector<std::string> &words, size_t i, const std::vector<Option> &known) {
    std::string word = words[i];
    // A short form is rewritten to its long name, so "-q --quiet" is caught as given twice.
    // Letters cannot be joined: "-qx" matches nothing and is refused below.
    for (const Option &o : known)
        if (o.letter && word.size() == 2 && word[1] == o.letter) word = std::string("--") + o.name;
    if (word.compare(0, 2, "--") != 0) throw UsageError("unknown option " + escape(word, Escape::line));
    size_t eq = word.find('=');
    // For "--jobs=4" eq is 6, so four characters from index 2 give "jobs". The first '=' splits,
    // and later ones stay in the value.
    std::string name = word.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    const Option *option = find_option(known, name);
    if (!option) throw UsageError("unknown option --" + escape(name, Escape::line));
    if (values_.count(name)) throw UsageError("option --" + name + " given twice");
    if (eq != std::string::npos) {
        if (!option->takes_value) throw UsageError("option --" + name + " takes no value");
        values_[name] = word.substr(eq + 1);
        return i;
    }
    if (!option->takes_value) {
        values_[name] = "";
        return i;
    }
    if (i + 1 >= words.size()) throw UsageError("option --" + name + " needs a value");
    // The next word is taken even when it begins with '-', so "--page -1" reaches the range check
    // of integer().
    values_[name] = words[i + 1];
    return i + 1;
}

std::string Args::text(const std::string &name, const std::string &fallback) const {
    auto it = values_.find(name);
    return it == values_.end() ? fallback : it->second;
}

int Args::integer(const std::string &name, int fallback, int min, int max) const {
    return has(name) ? parse_int(text(name, ""), "--" + name, min, max) : fallback;
}

int Args::choice(const std::string &name, const std::map<std::string, int> &table, int fallback) const {
    if (!has(name)) return fallback;
    std::string value = text(name, "");
    auto it = table.find(value);
    if (it != table.end()) return it->second;
    std::string names;
    for (const auto &entry : table) names += (names.empty() ? "" : ", ") + entry.first;
    throw UsageError("--" + name + " " + escape(value, Escape::line) + ": not one of " + names);
}

int parse_int(const std::string &text, const std::string &what, int min, int max) {
    const char *start = text.c_str();
    char *end = nullptr;
    // strtol() sets errno on overflow but does not clear it on success, so an old ERANGE would
    // reject a good number.
    errno = 0;
    long value = std::strtol(start, &end, 10);
    // strtol() skips leading blanks and reads "" as 0, so both are ruled out here; "12x" fails
    // because end stops at the x.
    bool whole = !text.empty() && *end == '\0' && !std::strchr(" \t\n\v\f\r", text[0]);
    if (!whole) throw UsageError(what + " " + escape(text, Escape::line) + ": not a whole number");
    if (errno == ERANGE || value < min || value > max)
        throw UsageError(what + " " + escape(text, Escape::line) + ": out of range " + std::to_string(min) + " to " +
                         std::to_string(max));
    return static_cast<int>(value);
}

int sort_type(const Args &args) {
    std::map<std::string, int> sorts;
    for (const SortWord &s : kSortWords) sorts[s.word] = s.type;
    sorts["mtime"] = IMR_SORT_MTIME;  // the old word for date, which scripts may still give
    std::string value = args.text("sort", "");
    // a number is taken as it is, so that any job's sort type can be named
    if (!value.empty() && value.find_first_not_of("0123456789") == std::string::npos)
        return parse_int(value, "--sort", 0, INT_MAX);
    // Words, an empty value and "-1" end up here, as none of them is all digits; those not in the
    // table are refused.
    return args.choice("sort", sorts, IMR_SORT_NAME);
}

void check_fits(const std::string &path, size_t room, const char *what) {
    if (path.size() >= room)
        throw UsageError(std::string(what) + " is too long (at most " + std::to_string(room - 1) + " bytes)");
}

void require_folder(const std::string &path) {
    DIR *dir = opendir(path.c_str());
    if (!dir) throw Failure("cannot open folder " + escape(path, Escape::line) + ": " + std::strerror(errno));
    closedir(dir);
}

}  // namespace imr
