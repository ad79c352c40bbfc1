// The size probe of the engines: a tool's output in a temp file, searched
// for the first line that holds " x ".
#include "engines/probe.h"
#include "store/store.h"
#include "tools/runner.h"
#include "tools/shell_line.h"
#include "tools/tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace imr {

ProbeResult probe_size(const ProbeCommand &command_for, Size *size) {
    std::string probe = reserve_temp_file(tools::kProbeFile);
    if (probe.empty()) return ProbeResult::kFailed;
    // The shell gets the quoted name, for the command to redirect its output to; reading and
    // unlinking use the plain one.
    int status = run_shell(command_for(quoted_path(probe.c_str())));
    ProbeResult result = status == 0 ? read_size(probe.c_str(), size) : ProbeResult::kFailed;
    unlink(probe.c_str());
    return result;
}

// Leaves *size untouched unless it returns kSize; a file that cannot be opened counts as one
// without a size.
ProbeResult read_size(const char *file, Size *size) {
    FILE *f = std::fopen(file, "re");
    if (!f) return ProbeResult::kNoSize;
    char line[256];
    ProbeResult result = ProbeResult::kNoSize;
    while (result == ProbeResult::kNoSize && std::fgets(line, sizeof line, f)) {
        const char *x = std::strstr(line, " x ");
        if (!x) continue;
        size->width = static_cast<int>(std::strtol(line, nullptr, 10));
        // The number ends at the first character that is no digit: two frames printed as "640 x
        // 480640 x 480" give the height 480640.
        size->height = static_cast<int>(std::strtol(x + 3, nullptr, 10));
        result = ProbeResult::kSize;
    }
    std::fclose(f);
    return result;
}

}  // namespace imr
