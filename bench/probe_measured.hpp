// The process a probe measures: the one it spawned, or with --measure child:NAME the descendant
// that really holds the window (lumen-progress's lumen-startup), the launcher's figures then beside.
//   pid_t measured = measuredProcess(child, options.measuredName, "lumen_window_probe");
#pragma once

#include "process_figures.hpp"

#include <cstdio>
#include <string>
#include <sys/types.h>

namespace lumen::bench {

// `spawned` when `name` is empty, else its first descendant named `name` (look once the window
// shows: by then it exists); -1 when there is none, said on standard error after "PROBE: ".
inline pid_t measuredProcess(pid_t spawned, const std::string& name, const char* probe) {
    if (name.empty()) return spawned;
    const pid_t found = findDescendant(spawned, name);
    if (found < 0) std::fprintf(stderr, "%s: no process named %s below %d\n", probe, name.c_str(), static_cast<int>(spawned));
    return found;
}

// With --measure (`measuredName` not empty), the end of the figures line: the measured process and
// the launcher's own CPU over the hold (percent of one core) and peak resident memory (kB), -1
// where unknown. Nothing without --measure.
inline void printLauncherFigures(const std::string& measuredName, pid_t measured, double launcherPercent,
                                 long launcherHwm) {
    if (measuredName.empty()) return;
    std::printf(" measured_pid=%d launcher_cpu_percent=%.3f launcher_vmhwm_kb=%ld", static_cast<int>(measured),
                launcherPercent, launcherHwm);
}

}  // namespace lumen::bench
