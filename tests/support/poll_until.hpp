// Waiting for something a test cannot be told about: another process's output, a window on a
// screen, a process that ends. Looks at least once, and once more when the time is up, so that a
// slow machine is judged on what it finally did rather than on when the last look happened.
//   ASSERT_TRUE(pollUntil([&] { return !child.running(); }, 10s, 5ms));
#pragma once

#include <chrono>
#include <thread>

namespace lumen::testing {

// Calls `look` every `interval` until it returns true (then true) or `timeout` has passed (then false).
template <class Look>
bool pollUntil(Look look, std::chrono::milliseconds timeout, std::chrono::milliseconds interval) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const bool late = std::chrono::steady_clock::now() >= deadline;
        if (look()) return true;
        if (late) return false;
        std::this_thread::sleep_for(interval);
    }
}

}  // namespace lumen::testing
