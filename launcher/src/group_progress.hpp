// Whether the processes of a process group are still at work, read from /proc: close() uses it to
// tell a window that is slow to exit (busy, or waiting for the processor on a loaded machine) from
// one that hangs (stopped, or asleep with nothing to do). Linux only; apart from StartupWindow so
// that the reading of /proc stays in one place.
//   GroupProgress group(pid); ... if (auto moved = group.look(); moved && *moved) { /* working */ }
#pragma once

#include <cstdint>
#include <optional>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace lumen::launcher::detail {

class GroupProgress {
public:
    // `leader`: the group's number, which is the process ID of its leader, a child of this process.
    explicit GroupProgress(pid_t leader) noexcept : leader_(leader) {}

    // Looks at every process of the group. True when one of them is making progress: it is
    // runnable (state R) or waiting for the disk (D, as while its code is read back in under
    // memory pressure), or, since the previous look, its processor time (utime + stime) changed or
    // a process joined or left the group. False when all are stopped, asleep or zombies without
    // any of that. nullopt when /proc does not show the group (not mounted, out of descriptors, or
    // a /proc of another PID namespace): the leader, unreaped, must be in it as this process's
    // child. The first look has nothing to compare with: only R and D count there.
    std::optional<bool> look();

private:
    std::optional<bool> lookAtAll();

    pid_t leader_;
    bool looked_ = false;
    std::vector<std::pair<pid_t, std::uint64_t>> cpu_;  // each member's utime + stime at the last look
};

}  // namespace lumen::launcher::detail
