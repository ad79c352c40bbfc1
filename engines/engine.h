// The frame every thumbnail engine runs in: its start line, the making of
// the thumbnail (each engine's own templates and rules), the turn upright,
// and on every path the time stamps; on failure the placeholder and the
// event.
#pragma once

#include "include/ImR.h"
#include "engines/probe.h"
#include "store/store.h"
#include "tools/shell_line.h"

#include <functional>

namespace imr {

// What an engine prints when it starts, given the source, the size and its
// placeholder.
using StartLine = void (*)(const char *src, int size, const char *placeholder);

// "\t\tSRC[SIZE]" on standard error (the RAW and generic engines, and the
// JPEG engine fitting the shorter side without the placeholder).
void start_on_stderr(const char *src, int size, const char *placeholder);

// The JPEG engine fitting the longer side: the same line on standard error,
// then on standard output.
void start_on_both(const char *src, int size, const char *placeholder);

// The JPEG engine fitting the shorter side: the line with the placeholder.
void start_with_placeholder(const char *src, int size, const char *placeholder);

// The GIF engine prints nothing.
void start_silently(const char *src, int size, const char *placeholder);

struct Frame {
    const char *placeholder;
    StartLine start;
    bool turn_upright;  // by the source's EXIF orientation, after success
};

// The start line, then the thumbnail of src at dst made by make (which
// sets *failure when it returns false); on failure the frame's placeholder
// goes to dst and the event to the log (when log is set).  The times of
// photo (or src) go to dst last on every path.  0, or -1 on failure.
int run_engine(const Frame &frame, const char *src, const char *dst, int size, int log, const char *photo,
               const std::function<bool(BuildFailure *)> &make);

// The end of every thumbnail command line: the tools' output and messages
// dropped.
constexpr char kToolOutputDropped[] = "1>>/dev/null 2>&1";

// Runs the thumbnail command line; true when it succeeded and left data at
// dst.
bool run_made(const ShellLine &command, const char *dst);

// The size an engine's probe command reports (its output in a probe file);
// false, with *failure set, when it reports none.
bool probe(const ProbeCommand &command_for, Size *size, BuildFailure *failure);

}  // namespace imr
