// The thumbnail store's conventions inside the library: temp files,
// placeholders and failure events.  None of this is exported.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

namespace imr {

// Creates a file from a template ending in six X, exclusively, with the
// given permission bits, and returns its name; empty when it cannot.
std::string reserve_temp_file(const char *templ, unsigned mode = 0600);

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
