// How the window tests have SDL present the window. By default not at all: the window's own
// choice (SDL's default renderer), as for a launcher that starts it directly. With
// LUMEN_TEST_PRESENTATION=kit, the presentation the launcher kit gives the window it starts
// (SDL's software renderer on X11, the window's own shared-memory buffers on Wayland), so that
// make test checks every pixel on both paths.
//   std::vector<std::pair<std::string, std::string>> env; useTestPresentation(env);
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace lumen::testing {

// Adds the kit's variables to `env` in the "kit" run, unless `env` sets SDL_RENDER_DRIVER.
void useTestPresentation(std::vector<std::pair<std::string, std::string>>& env);

}  // namespace lumen::testing
