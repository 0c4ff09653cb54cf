/*
 * Appends the launcher's presentation variables to a child's environment when
 * LUMEN_TEST_PRESENTATION is exactly "kit"; unset or any other value leaves the list untouched.
 */
#include "window_presentation.hpp"

#include <lumen/launcher/startup_window.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace lumen::testing {

void useTestPresentation(std::vector<std::pair<std::string, std::string>>& env) {
    const char* mode = std::getenv("LUMEN_TEST_PRESENTATION");
    if (mode == nullptr || std::strcmp(mode, "kit") != 0) return;
    // One SDL_RENDER_DRIVER entry holds back the whole set, so a test's own choice is never mixed
    // with the kit's.
    if (std::any_of(env.begin(), env.end(), [](const auto& kv) { return kv.first == "SDL_RENDER_DRIVER"; })) return;
    for (const auto& variable : lumen::launcher::kWindowPresentation) env.emplace_back(variable.name, variable.value);
}

}  // namespace lumen::testing
