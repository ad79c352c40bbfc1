// Ways a runtime string could reach the shell, none of which may compile.
// Built once for each case (SHELL_LINE_MISUSE = its number), a build that
// must fail, and once with SHELL_LINE_MISUSE = 0, where each case is
// written the right way and the build must succeed: so a failure is known
// to be the shell line type's and not the file's.
#include "tools/quoting.h"
#include "tools/runner.h"
#include "tools/shell_line.h"
#include "tools/tools.h"

#include <cstdio>
#include <string>

namespace {

using imr::ShellLine;
using imr::ShellWord;
namespace tools = imr::tools;

// 1: a std::string as a word
ShellLine string_word(const std::string &text) {
#if SHELL_LINE_MISUSE == 1
    return {tools::kConvert, text};
#else
    return {tools::kConvert, imr::quoted_path(text.c_str())};
#endif
}

// 2: a char pointer as a word
ShellLine pointer_word(const char *name) {
#if SHELL_LINE_MISUSE == 2
    return {tools::kConvert, name};
#else
    return {tools::kConvert, imr::quoted_path(name)};
#endif
}

// 3: a char array filled at run time as a word
ShellLine buffer_word(int size) {
    char geometry[16];
    std::snprintf(geometry, sizeof geometry, "%dx%d", size, size);
#if SHELL_LINE_MISUSE == 3
    return {tools::kConvert, "-thumbnail", geometry};
#else
    return {tools::kConvert, "-thumbnail", ShellWord(size) + "x" + size};
#endif
}

// 4: a std::string glued to a word
ShellWord glued_word(const std::string &text) {
#if SHELL_LINE_MISUSE == 4
    return ShellWord("JPEG:") + text;
#else
    return ShellWord("JPEG:") + imr::quoted_path(text.c_str());
#endif
}

// 5: a word made from a std::string directly
ShellWord made_word(const std::string &text) {
#if SHELL_LINE_MISUSE == 5
    return ShellWord(text);
#else
    return imr::quoted_path(text.c_str());
#endif
}

// 6: a command line as a std::string to the runner
int string_line(const std::string &path) {
#if SHELL_LINE_MISUSE == 6
    return imr::run_shell(std::string(tools::kConvert) + " " + path);
#else
    return imr::run_shell({tools::kConvert, imr::quoted_path(path.c_str())});
#endif
}

}  // namespace

// Uses every case, so that none is left out of the build as unused.
int shell_line_misuse(const std::string &text, int size) {
    return static_cast<int>(string_word(text).text().size() + pointer_word(text.c_str()).text().size() +
                            buffer_word(size).text().size() + glued_word(text).text().size() +
                            made_word(text).text().size()) +
           string_line(text);
}
