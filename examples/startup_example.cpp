// An application's start-up with the startup window: a moment of unknown length, then a few
// counted steps, then the window goes away. The work is simulated with sleeps.
//   lumen-example-launcher [WINDOW]   (WINDOW: the lumen-startup to run; default: the installed one)
#include <lumen/launcher/startup_window.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iterator>
#include <thread>

namespace {

using lumen::launcher::ReportResult;
using lumen::launcher::StartupWindow;
using namespace std::chrono_literals;

// Stands in for real work; keeps a record that could not be sent yet on its way meanwhile.
void work(StartupWindow& window, std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        window.flush();
        std::this_thread::sleep_for(20ms);
    }
}

}  // namespace

int main(int argc, char** argv) {
    lumen::launcher::StartupOptions options;
    options.executable = argc > 1 ? argv[1] : LUMEN_STARTUP_WINDOW;
    try {
        StartupWindow window = StartupWindow::start(options);

        window.report(0, 0, "Looking for saved games");  // total 0: how long is unknown
        work(window, 800ms);

        const char* steps[] = {"Loading textures", "Loading sounds", "Loading maps", "Preparing the world"};
        const std::uint64_t total = std::size(steps);
        for (std::uint64_t done = 0; done < total; ++done) {
            if (window.report(done, total, steps[done]) == ReportResult::WindowGone) {
                std::fputs("example: the startup window ended early; starting without it\n", stderr);
                break;
            }
            work(window, 300ms);
        }
        window.report(total, total, "Ready");

        const int status = window.close();
        if (status != 0) {
            std::fprintf(stderr, "example: the startup window ended with status %d\n", status);
            return 1;
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "example: %s\n", error.what());
        return 1;
    }
}
