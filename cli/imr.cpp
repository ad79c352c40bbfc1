// imr SUBCOMMAND ...: the subcommand table and the exit statuses.
//   0  success (and --help)
//   1  the operation failed; the reason is on standard error
//   2  bad arguments; one line on standard error
#include <cstdio>
#include <cstring>
#include <sstream>

#include "cli.h"

namespace {

using imr::Command;

// Matches the first word against this table and turns the outcome into the exit status. main
// settles the general help and the version itself; run then parses the other words against the
// command's own options, answers --help, checks the operand count and calls the command. Commands
// report trouble by throwing, and run turns that into a message and a status. The table's order is
// also the order of the printed list.
const Command *const kCommands[] = {&imr::kGenerate,  &imr::kList,  &imr::kThumb,   &imr::kSize,  &imr::kRotate,
                                    &imr::kWatermark, &imr::kClean, &imr::kRequest, &imr::kStatus};

const Command *find_command(const std::string &name) {
    for (const Command *command : kCommands)
        if (name == command->name) return command;
    return nullptr;
}

void print_overview() {
    std::printf(
        "usage: imr SUBCOMMAND [ARGUMENTS]\n"
        "\n"
        "The photo service's image library from the command line: thumbnails,\n"
        "folder pages, image edits and requests to the image-resize daemon.\n"
        "\n"
        "subcommands:\n");
    for (const Command *command : kCommands) std::printf("  %-10s %s\n", command->name, command->summary);
    std::printf(
        "\n"
        "imr SUBCOMMAND --help shows the usage of one subcommand.\n"
        "Exit status: 0 success, 1 the operation failed, 2 bad arguments.\n");
}

// Names the first operand that is missing by reading one word more than were given: for imr rotate
// a.jpg, n is 1, the loop reads SRC and then DST, and the message is "missing DST". So
// operand_names needs one word for each required operand, in order.
void check_operand_count(const Command &command, const imr::Args &args) {
    size_t n = args.operands().size();
    if (n > command.max_operands)
        throw imr::UsageError("unexpected operand " +
                              imr::escape(args.operands()[command.max_operands], imr::Escape::line));
    if (n >= command.min_operands) return;
    std::istringstream names(command.operand_names);
    std::string name;
    for (size_t i = 0; i <= n; ++i) names >> name;
    throw imr::UsageError("missing " + name);
}

int run(const Command &command, const std::vector<std::string> &words) {
    try {
        // Parsing stands inside the try so that what it throws is also reported under the
        // command's name.
        imr::Args args(words, command.options);
        // Comes before the operand check, so --help works with no operands.
        if (args.help()) {
            std::fputs(command.help, stdout);
            return 0;
        }
        check_operand_count(command, args);
        return command.run(args);
    } catch (const imr::UsageError &e) {
        std::fprintf(stderr, "imr: %s: %s; see imr %s --help\n", command.name, e.what(), command.name);
        return 2;
    } catch (const std::exception &e) {
        // Puts out what the command has already printed, so that it precedes the reason when both
        // streams share a terminal.
        std::fflush(stdout);
        std::fprintf(stderr, "imr: %s: %s\n", command.name, e.what());
        return 1;
    }
}

int usage_error(const std::string &message) {
    std::fprintf(stderr, "imr: %s; see imr --help\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return usage_error("no subcommand given");
    std::string first = argv[1];
    if (first == "--help" || first == "-h") {
        print_overview();
        return 0;
    }
    if (first == "--version") {
        std::printf("imr %s\n", IMR_VERSION);
        return 0;
    }
    std::vector<std::string> words(argv + 2, argv + argc);
    if (first == "help") {
        if (words.empty()) {
            print_overview();
            return 0;
        }
        first = words[0];
        // "help rotate" becomes "rotate --help". The name is copied out first because this
        // replaces words, and further words are dropped.
        words = {"--help"};
    }
    const Command *command = find_command(first);
    if (!command) return usage_error("unknown subcommand " + imr::escape(first, imr::Escape::line));
    return run(*command, words);
}
