// Marks along the window's start, for the start-up timeline (bench/timeline.sh). In a build made
// with LUMEN_STARTUP_MARKS defined, each mark writes one line "lumen-mark <seconds.microseconds
// since the epoch> <what>" to standard error, the clock strace -ttt prints, so that the marks and
// SDL's own system calls fall on one time line; in every other build a mark is nothing at all.
//   mark("SDL_Init returned");
#pragma once

#ifdef LUMEN_STARTUP_MARKS
#include <cstdio>
#include <ctime>
#endif

namespace lumen::startup {

inline void mark([[maybe_unused]] const char* what) {
#ifdef LUMEN_STARTUP_MARKS
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::fprintf(stderr, "lumen-mark %lld.%06ld %s\n", static_cast<long long>(now.tv_sec), now.tv_nsec / 1000, what);
#endif
}

}  // namespace lumen::startup
