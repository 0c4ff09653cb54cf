// What a test does when the machine lacks something it needs (a compositor, Xvfb, /dev/full):
// a developer's machine skips the test and says why; under CI (CI=true) the test fails, because
// there the project's own scripts/install-deps.sh should have installed it, and a skip would hide
// a package missing from that list.
//   if (!compositor.ok()) LUMEN_SKIP_OR_FAIL("no headless compositor: " << compositor.error());
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace lumen::testing {

inline bool missingToolsFail() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace lumen::testing

// Ends the test from its body (as GTEST_SKIP and FAIL must be called); `message` is streamed.
#define LUMEN_SKIP_OR_FAIL(message)                               \
    do {                                                          \
        if (::lumen::testing::missingToolsFail()) {               \
            FAIL() << message << " (CI=true: a missing tool fails)"; \
        } else {                                                  \
            GTEST_SKIP() << message;                              \
        }                                                         \
    } while (false)
