// What the window says when it has run out of file descriptors: its own limit (ulimit -n) or the
// system's table of open files. Both leave a Wayland window unable to send a buffer's memory.
//   if (const std::string why = descriptorShortage(errno); !why.empty()) throw std::runtime_error(why);
#pragma once

#include <string>

namespace lumen::startup {

// For EMFILE, the process's limit with its current value, e.g. "the window reached its limit of
// open file descriptors (6, ulimit -n)"; for ENFILE, the system's full table; empty for any other
// errno.
std::string descriptorShortage(int error);

}  // namespace lumen::startup
