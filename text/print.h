// The library's printed lines.  Every line the library prints for its
// callers goes through here and nowhere else (the test
// prints_only_through_text reads the objects' symbols to keep it so).  They
// go through stdio's buffers, so they keep their order with the output of
// the tools the library runs: the runners flush standard output before a
// tool starts.
#pragma once

namespace imr {

enum class Stream { kOut, kErr };

// printf onto standard output or standard error.
void print(Stream to, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// "PREFIX: " and the text of errno's error, as perror prints it, on standard
// error.
void print_errno(const char *prefix);

}  // namespace imr
