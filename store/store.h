// The thumbnail store's conventions inside the library: temp files, checked
// copies, placeholders and failure events.  None of this is exported.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace imr {

// Creates a file from a template ending in six X, exclusively, with the
// given permission bits, and returns its name; empty when it cannot.
std::string reserve_temp_file(const char *templ, unsigned mode = 0600);

// Writes all of data to fd; false at the first failed write.
bool write_all(int fd, const char *data, size_t size);

// Copies in to out.  With size 0 or more exactly that many bytes must be
// read before the end: a file that ends early or reads on past it (a
// special file posing as a small one) is a failure, as is any failed read
// or write (a full volume).  With size -1 everything up to the end.
bool copy_fd(int in, int out, long long size);

// Copies the regular file src into dst (created, or cut and rewritten,
// keeping its permission bits), checking every step; false on any failure,
// when dst may hold part of src.
bool copy_file(const char *src, const char *dst);

// Cuts the file at path to nothing (a link there is not followed), so that
// a failed step leaves no part of a picture behind.
void empty_file(const char *path);

// True when path names a file with at least one byte in it.
bool holds_data(const char *path);

// The placeholder picture that stands in for a thumbnail of this size.
const char *placeholder_for(int size);

// The placeholder at dst, or an empty file when even that cannot be
// written.
void put_placeholder(const char *placeholder, const char *dst);

// What went wrong when an engine could not make a thumbnail.
enum class BuildFailure { kOpen, kFormat, kCreate, kNoThumbDir, kNameTooLong };

// Adds the event for the failure, naming photo, to the event log.
void log_failure(BuildFailure failure, const char *photo);

// The failure steps every engine shares: the placeholder to dst, the event
// when log is non-zero, photo's time stamps to dst.  Returns -1.
int fail_thumbnail(BuildFailure failure, const char *placeholder, const char *dst, int log, const char *photo);

}  // namespace imr
