// Files as the library writes and copies them: every write whole, every
// copy checked to the byte.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

namespace imr {

// Writes all of data to fd; false at the first failed write.
bool write_all(int fd, const char *data, size_t size);

// Copies in to out.  With size 0 or more exactly that many bytes must be
// read before the end: a file that ends early or reads on past it (a
// special file posing as a small one) is a failure, as is any failed read
// or write (a full volume).  With size -1 everything up to the end.
bool copy_fd(int in, int out, long long size);

// Copies the regular file src into dst (created private to its owner, mode
// 0600, or cut and rewritten keeping its permission bits; a link at dst is
// not followed), checking every step; false on any failure, when dst may
// hold part of src.  With size 0 or more src must hold exactly that many
// bytes (the size it was checked at), else its size as opened.
bool copy_file(const char *src, const char *dst, long long size = -1);

// Cuts the file at path to nothing (a link there is not followed), so that
// a failed step leaves no part of a picture behind.
void empty_file(const char *path);

// Readies path for a tool that writes it by name: a link planted there is
// removed (never followed), and a file is made in its place, empty and
// private to its owner (mode 0600), unless a regular file is there
// already.  What else stands at path is left as it is.
void claim_output(const char *path);

// True when path names a file with at least one byte in it.
bool holds_data(const char *path);

// The file name in the directory dir_fd opened for reading as a stream,
// or null.  Only a regular file is read: a link there is not followed and
// a FIFO never waited for.
FILE *read_stream_at(int dir_fd, const char *name);

// Whether the open file fd is a regular file known by one name only, so
// that rewriting it changes nothing elsewhere.
bool single_file(int fd);

// Writes text as the whole content of name in the directory dir_fd,
// created when missing.  Only a regular file of that one name is written:
// a link there is not followed, a FIFO never waited for, and a file with a
// name elsewhere too (a hard link) is not cut.  False when nothing could be
// written.
bool rewrite_at(int dir_fd, const char *name, const std::string &text);

}  // namespace imr
