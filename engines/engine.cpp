/*
 * Wraps an engine's own thumbnail step in what is common to them: run_engine prints the start
 * line, calls make, and then either stamps the result or hands the failure to fail_thumbnail. The
 * helpers run_made and probe turn a tool's outcome into the true or false that a make function
 * returns.
 */
#include "files/files.h"
#include "engines/engine.h"
#include "text/print.h"
#include "tools/runner.h"

namespace imr {

void start_on_stderr(const char *src, int size, const char *) { print(Stream::kErr, "\t\t%s[%d]\n", src, size); }

void start_on_both(const char *src, int size, const char *placeholder) {
    start_on_stderr(src, size, placeholder);
    print(Stream::kOut, "\t\t%s[%d]\n", src, size);
}

void start_with_placeholder(const char *src, int size, const char *placeholder) {
    print(Stream::kErr, "\t\t%s[%d]%s\n", src, size, placeholder);
}

void start_silently(const char *, int, const char *) {}

int run_engine(const Frame &frame, const char *src, const char *dst, int size, int log, const char *photo,
               const std::function<bool(BuildFailure *)> &make) {
    if (!src || !dst) return -1;
    frame.start(src, size, frame.placeholder);
    claim_output(dst);
    const char *owner = photo ? photo : src;
    // Stands when make returns false without setting a reason.
    BuildFailure failure = BuildFailure::kCreate;
    if (!make(&failure)) return fail_thumbnail(failure, frame.placeholder, dst, log, owner);
    // Turned before the time stamp, since rewriting dst afterwards would change its times; the
    // turn's result does not affect the return value.
    if (frame.turn_upright) jpeg_rotate(dst, 0, src);
    change_thumb_time(owner, dst);
    return 0;
}

// A command that exits with 0 but leaves dst empty still counts as failed.
bool run_made(const ShellLine &command, const char *dst) { return run_shell(command) == 0 && holds_data(dst); }

bool probe(const ProbeCommand &command_for, Size *size, BuildFailure *failure) {
    ProbeResult result = probe_size(command_for, size);
    if (result == ProbeResult::kSize) return true;
    *failure = result == ProbeResult::kFailed ? BuildFailure::kOpen : BuildFailure::kFormat;
    return false;
}

}  // namespace imr
