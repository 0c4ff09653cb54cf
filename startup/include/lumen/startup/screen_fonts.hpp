// The two faces the startup screen draws with, loaded from the "resources" directory that sits
// beside the running executable (found through /proc/self/exe, so a symbolic link to the
// executable still finds them).
//   const ScreenFonts fonts = loadScreenFonts(resourceDirectory());
//   ScreenFontsReader reading;  /* SDL_Init() meanwhile */  const ScreenFonts fonts = reading.take();
#pragma once

#include <lumen/ui/font.hpp>

#include <exception>
#include <filesystem>
#include <optional>
#include <thread>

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

// The two faces read on a thread of their own, so that reading and checking them (about 1.1 MB,
// several milliseconds cold) overlaps SDL's connection to the display instead of following it.
// The thread is joined on every path: by take(), or by the destructor when the faces are never
// asked for (SDL could not start, and its message is then the one line, whatever the fonts did).
class ScreenFontsReader {
public:
    // Starts reading the faces of `resourceDir`, by default of resourceDirectory() (looked up on
    // the thread). When no thread can be started (a process at its limit of threads), take()
    // reads them itself.
    explicit ScreenFontsReader(std::optional<std::filesystem::path> resourceDir = std::nullopt);
    ~ScreenFontsReader();
    ScreenFontsReader(const ScreenFontsReader&) = delete;
    ScreenFontsReader& operator=(const ScreenFontsReader&) = delete;

    // Waits for the faces and hands them over, or throws what reading them threw (the errors of
    // loadScreenFonts, or resourceDirectory's). A second call reads them again.
    ScreenFonts take();

private:
    void read() noexcept;

    std::optional<std::filesystem::path> resourceDir_;  // nothing: resourceDirectory(), looked up on the thread
    std::optional<ScreenFonts> fonts_;
    std::exception_ptr error_;
    std::thread thread_;
};

}  // namespace lumen::startup
