// The size probe of the engines: a tool's output in a temp file, searched
// for the first line that holds " x ".
#pragma once

#include "tools/shell_line.h"

#include <functional>

namespace imr {

// Width and height read from a size probe.
struct Size {
    int width = 0;
    int height = 0;
};

enum class ProbeResult { kSize, kFailed, kNoSize };

// The command line of a size probe that writes into the probe file, given
// as a word of the line.
using ProbeCommand = std::function<ShellLine(const ShellWord &probe)>;

// Runs the command that command_for makes for the probe file (a fresh temp
// file from /tmp/jhead-tmp-XXXXXX, its name handed over quoted for the
// shell) through the shell, then reads the size
// from the probe file, which is removed on every path.  kFailed: the probe
// file could not be made or the command failed; kNoSize: no line of its
// output holds " x ".
ProbeResult probe_size(const ProbeCommand &command_for, Size *size);

// The size from the first line (of up to 255 bytes, longer lines read in
// pieces) of file that holds " x ": W before it, H after it, as strtol reads
// them.  kNoSize when the file cannot be opened or no line holds " x ".
ProbeResult read_size(const char *file, Size *size);

}  // namespace imr
