/*
 * Joins words into a command line; both add overloads go through append_word, which places the
 * blanks.
 */
#include "tools/shell_line.h"
#include "tools/quoting.h"

namespace imr {

ShellWord::ShellWord(int number) : text_(std::to_string(number)) {}

ShellWord operator+(const ShellWord &a, const ShellWord &b) { return ShellWord(a.text_ + b.text_); }

ShellWord quoted_path(const char *path) { return ShellWord(shell_arg(path)); }

ShellLine &ShellLine::add(std::initializer_list<ShellWord> words) {
    for (const ShellWord &word : words) append_word(word.text());
    return *this;
}

ShellLine &ShellLine::add(const ShellLine &words) {
    if (!words.empty_) append_word(words.text_);
    return *this;
}

void ShellLine::append_word(const std::string &word) {
    // Tests empty_, not the text, so that an empty first word still gets a blank after it.
    if (!empty_) text_ += ' ';
    text_ += word;
    empty_ = false;
}

}  // namespace imr
