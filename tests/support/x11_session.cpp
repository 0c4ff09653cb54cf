/*
 * Completes a child's environment for a private X server through the set and unset lists of its
 * SpawnOptions. Values the test has already set for DISPLAY win over the session's.
 */
#include "x11_session.hpp"

#include "window_presentation.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace lumen::testing {

bool withoutRuntimeDir() {
    const char* mode = std::getenv("LUMEN_TEST_RUNTIME_DIR");
    return mode != nullptr && std::strcmp(mode, "none") == 0;
}

void useX11Session(SpawnOptions& options, const std::string& display, const std::string& privateRuntimeDir) {
    const auto isSet = [&](const std::string& name) {
        return std::any_of(options.setEnv.begin(), options.setEnv.end(), [&](const auto& kv) { return kv.first == name; });
    };
    if (!isSet("DISPLAY")) options.setEnv.emplace_back("DISPLAY", display);
    useTestPresentation(options.setEnv);
    options.unsetEnv.emplace_back("WAYLAND_DISPLAY");
    options.unsetEnv.emplace_back("WAYLAND_SOCKET");
    if (withoutRuntimeDir()) {
        // Unsetting alone is not enough in this run: an entry the test put in setEnv is erased
        // too, so the two lists do not contradict each other.
        std::erase_if(options.setEnv, [](const auto& kv) { return kv.first == "XDG_RUNTIME_DIR"; });
        options.unsetEnv.emplace_back("XDG_RUNTIME_DIR");
    } else if (!isSet("XDG_RUNTIME_DIR")) {
        options.setEnv.emplace_back("XDG_RUNTIME_DIR", privateRuntimeDir);
    }
}

}  // namespace lumen::testing
