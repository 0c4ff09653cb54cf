/*
 * Loads the regular and bold fonts on a thread of their own while the caller carries on. read()
 * leaves either fonts_ or error_ behind, and take() joins the thread before looking at them, so no
 * lock is needed.
 */
#include <lumen/startup/screen_fonts.hpp>

#include <system_error>
#include <utility>

namespace lumen::startup {

std::filesystem::path resourceDirectory() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path() / "resources";
}

ScreenFonts loadScreenFonts(const std::filesystem::path& resourceDir) {
    // Braced initialisation runs in order: regular first.
    return ScreenFonts{lumen::ui::Font(resourceDir / "NotoSans-Regular.ttf"),
                       lumen::ui::Font(resourceDir / "NotoSans-Bold.ttf")};
}

ScreenFontsReader::ScreenFontsReader(std::optional<std::filesystem::path> resourceDir)
    : resourceDir_(std::move(resourceDir)) {
    try {
        thread_ = std::thread([this] { read(); });
    } catch (const std::system_error&) {
        // No thread to spare: take() reads them on the caller's.
    }
}

ScreenFontsReader::~ScreenFontsReader() {
    // Destroying a std::thread that is still joinable would terminate the process.
    if (thread_.joinable()) thread_.join();
}

void ScreenFontsReader::read() noexcept {
    try {
        fonts_.emplace(loadScreenFonts(resourceDir_ ? *resourceDir_ : resourceDirectory()));
    } catch (...) {
        // Kept for take() to rethrow, since an exception leaving the thread would end the process.
        error_ = std::current_exception();
    }
}

ScreenFonts ScreenFontsReader::take() {
    if (thread_.joinable()) {
        thread_.join();
    } else if (!fonts_ && !error_) {
        read();
    }
    // Clearing error_ lets a further take() try the files again.
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    ScreenFonts fonts = std::move(*fonts_);
    fonts_.reset();
    return fonts;
}

}  // namespace lumen::startup
