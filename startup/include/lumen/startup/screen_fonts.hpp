// The two faces the startup screen draws with, loaded from the "resources" directory that sits
// beside the running executable (found through /proc/self/exe, so a symbolic link to the
// executable still finds them).
//   const ScreenFonts fonts = loadScreenFonts(resourceDirectory());
#pragma once

#include <lumen/ui/font.hpp>

#include <filesystem>

namespace lumen::startup {

struct ScreenFonts {
    lumen::ui::Font regular;  // "NotoSans-Regular.ttf": status line and hint
    lumen::ui::Font bold;     // "NotoSans-Bold.ttf": title
};

// The directory of the running executable's real file, joined with "resources"; for
// /opt/game/startup that is /opt/game/resources. Throws std::filesystem::filesystem_error when
// /proc/self/exe cannot be read.
std::filesystem::path resourceDirectory();

// Loads the regular face, then the bold one; the first failure throws (std::runtime_error
// "Cannot open UI resource: " + path, or "Invalid UI font"), so with both files missing the
// message names the regular face.
ScreenFonts loadScreenFonts(const std::filesystem::path& resourceDir);

}  // namespace lumen::startup
