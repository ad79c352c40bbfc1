// Command lines for the shell that cannot be mis-built.  Every byte of a
// line comes from a word of ours (a string literal, a constant array such
// as a tool path, a number) or from a path quoted so that the shell hands
// it to its program as one word.  A runtime string has no way in: there is
// no word made from a std::string or a char pointer, and the runner's shell
// entry point takes only a ShellLine.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <utility>

namespace imr {

class ShellWord {
  public:
    // A fixed word of ours: a string literal or a constant array, such as
    // the tools' paths.  It may hold shell syntax ("|", "2>&1", quotes).
    // Any const char array passes: only one initialised from runtime bytes
    // on purpose could bring a runtime string in.
    template <size_t N>
    ShellWord(const char (&text)[N]) : text_(text) {}
    // An array filled while the program runs is no word of ours.
    template <size_t N>
    ShellWord(char (&text)[N]) = delete;
    // A number, in decimal.
    ShellWord(int number);

    const std::string &text() const { return text_; }

    // Two words as one, without a blank between them ("JPEG:" and a path).
    friend ShellWord operator+(const ShellWord &a, const ShellWord &b);
    friend ShellWord quoted_path(const char *path);

  private:
    explicit ShellWord(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

// A path from anywhere as one word of the line: "./" before a relative
// path (tool_path), every byte quoted (escape_shell_arg).  The only way a
// path reaches a shell line.
ShellWord quoted_path(const char *path);

// A command line, or a run of words for one: the words in order, one blank
// between each two.
class ShellLine {
  public:
    ShellLine(std::initializer_list<ShellWord> words) { add(words); }

    ShellLine &add(std::initializer_list<ShellWord> words);
    ShellLine &add(const ShellLine &words);

    const std::string &text() const { return text_; }

  private:
    void append_word(const std::string &word);
    std::string text_;
    bool empty_ = true;
};

}  // namespace imr
