#include <lumen/startup/screen_fonts.hpp>

namespace lumen::startup {

std::filesystem::path resourceDirectory() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "resources";
}

ScreenFonts loadScreenFonts(const std::filesystem::path& resourceDir) {
    // Braced initialisation runs in order: regular first.
    return ScreenFonts{lumen::ui::Font(resourceDir / "NotoSans-Regular.ttf"),
                       lumen::ui::Font(resourceDir / "NotoSans-Bold.ttf")};
}

}  // namespace lumen::startup
