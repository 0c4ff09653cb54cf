// lumen-startup: the start-up progress window. A launcher starts it with one end of a socket on
// descriptor 3 and sends 280-byte progress records; the window exits 0 when the launcher closes
// its end. Its only options are --help and --version; MARLIN_PORT_BACKGROUND_TEST=1 keeps the
// window hidden, and LUMEN_STARTUP_REPORT_CLOSE=1 has close requests reported back on descriptor 3.
#include "accessibility_bridge.hpp"
#include "bare_window_controls.hpp"
#include "sdl_setup.hpp"
#include "frame_texture.hpp"
#include "lumen_startup_help.hpp"  // kUsage, made from tools/manual/lumen-startup.txt
#include "standard_output.hpp"
#include "startup_error.hpp"
#include "startup_marks.hpp"
#include "wayland_buffers.hpp"
#include "window_scale.hpp"

#include <lumen/startup/close_report.hpp>
#include <lumen/startup/driver_choice.hpp>
#include <lumen/startup/frame.hpp>
#include <lumen/startup/frame_schedule.hpp>
#include <lumen/startup/progress_channel.hpp>
#include <lumen/startup/progress_message.hpp>
#include <lumen/startup/screen_fonts.hpp>
#include <lumen/ui/canvas.hpp>

#include <SDL3/SDL.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using lumen::startup::CloseReport;
using lumen::startup::DrainResult;
using lumen::startup::FrameSchedule;
using lumen::startup::ProgressChannel;
using lumen::startup::ProgressMessage;
using lumen::startup::ScreenFonts;
using lumen::startup::kBackgroundTestVariable;
using lumen::startup::kChannelFd;
using lumen::startup::kReportCloseVariable;
using lumen::startup::kWindowTitle;

constexpr Sint32 kEventWaitMs = 40;

[[noreturn]] void throwSdlError() { throw std::runtime_error(SDL_GetError()); }

// Ends the window with its error line when its Wayland connection has failed.
void endIfDisplayLost(SDL_Window* window) {
    if (const int error = lumen::startup::displayError(window)) {
        throw std::runtime_error(lumen::startup::displayLostMessage(error));
    }
}

bool backgroundTest() {
    const char* value = std::getenv(kBackgroundTestVariable);
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// A launcher may start us with standard input, output or error closed. The display connection
// would then take the free number, and the error line meant for standard error would be written
// into it. Each closed one is opened on /dev/null; a failure here leaves it closed, as it came.
void fillClosedStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
}

void printErrorLine(const std::string& message) {
    const std::string line = lumen::startup::kErrorPrefix + message + "\n";
    std::fputs(line.c_str(), stderr);
}

// The answer to --help or --version: the text, or one error line and status 1 when it could not
// be written (a full disk, a closed standard output).
int answer(std::string_view text) {
    if (const int error = lumen::manual::writeStandardOutput(text)) {
        printErrorLine(std::string("Cannot write standard output: ") + std::strerror(error));
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}

// Why descriptor 3 cannot be the progress channel, or nothing when it is a socket. Started by
// hand in a terminal, or through a wrapper that closes every descriptor above 2 (sudo does), the
// window has no launcher: exiting 0 there told the person trying it, and the launcher behind the
// wrapper, that all went well. The socket's type is left to the channel: a stream socket is still
// a launcher's channel, only one that may split records.
std::optional<std::string> channelProblem() {
    struct stat status {};
    if (::fstat(kChannelFd, &status) == 0) {
        if (S_ISSOCK(status.st_mode)) return std::nullopt;
        return std::string("Descriptor 3 is not a socket");
    }
    if (errno == EBADF) return std::string("Descriptor 3 is not open");
    return std::string("Descriptor 3 cannot be examined: ") + std::strerror(errno);
}

// What the window shows and where, for assistive technology.
lumen::startup::AccessibleWindow describe(SDL_Window* window, const ProgressMessage& current) {
    lumen::startup::AccessibleWindow described;
    described.record = current;
    const SDL_WindowFlags flags = SDL_GetWindowFlags(window);
    described.visible = (flags & SDL_WINDOW_HIDDEN) == 0;
    described.focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
    described.positionKnown = lumen::startup::onX11();
    if (described.positionKnown) SDL_GetWindowPosition(window, &described.x, &described.y);
    SDL_GetWindowSizeInPixels(window, &described.width, &described.height);
    return described;
}

int run() {
    // SIGTERM and SIGINT keep their default action: a launcher that cancels the start-up with
    // kill() must see the process end, not a hidden window that waits for the channel.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Read before SDL starts: nothing may have changed the environment yet.
    const CloseReport closeReport(kChannelFd, std::getenv(kReportCloseVariable));
    lumen::startup::quietenSdlLog();
    lumen::startup::chooseVideoDrivers();
    lumen::startup::skipUnusedX11Input();
    lumen::startup::leaveDecorationsToTheCompositor();
    // The fonts are read while SDL connects to the display. A font error still ends the window
    // before it is ever shown (they are taken before it is made), and an SDL_Init failure is
    // still the one line even when the fonts failed too (the reader is then only joined).
    lumen::startup::ScreenFontsReader fontsReading;
    lumen::startup::mark("SDL_Init called");
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        throwSdlError();
    }
    lumen::startup::mark("SDL_Init returned");
    lumen::startup::ignoreUnreadInput();
    lumen::startup::endOnLostX11Connection();
    lumen::startup::quietenWaylandLog();
    const ScreenFonts fonts = fontsReading.take();
    lumen::startup::mark("fonts loaded");

    SDL_Window* window = SDL_CreateWindow(kWindowTitle, lumen::startup::kFrameWidth, lumen::startup::kFrameHeight,
                                          SDL_WINDOW_HIDDEN | SDL_WINDOW_HIGH_PIXEL_DENSITY);
    if (window == nullptr) {
        throwSdlError();
    }
    lumen::startup::mark("window created");
    lumen::startup::WindowScale scale(window);  // on X11, the window's size and place for the declared scale
    SDL_Renderer* renderer = nullptr;
    std::unique_ptr<lumen::startup::FramePresenter> presenter;
    if (lumen::startup::onWayland() &&
        lumen::startup::softwarePresentationAsked(SDL_GetHint(SDL_HINT_RENDER_DRIVER))) {
        // No SDL renderer at all: creating one is what would load GL.
        presenter = lumen::startup::WaylandBuffers::create(window, scale.frameScale());
    }
    if (presenter == nullptr) {
        renderer = SDL_CreateRenderer(window, nullptr);
        if (renderer == nullptr) {
            endIfDisplayLost(window);
            throwSdlError();
        }
        lumen::startup::stopPointerMotion(window);  // after the renderer: a GL one re-creates the X window
        presenter = std::make_unique<lumen::startup::FrameTexture>(renderer);
        presenter->fit(scale.frameScale());
    }
    scale.watchX11Changes();
    const lumen::startup::BareWindowControls controls(window);  // moved and closed where nothing decorates it
    lumen::startup::mark("presentation ready");
    // A Wayland connection that failed while the window was set up (a request that could not be
    // sent) would leave SDL_ShowWindow waiting for the compositor's answer for ever.
    endIfDisplayLost(window);

    ProgressChannel channel(kChannelFd);
    ProgressMessage current = lumen::startup::initialProgressMessage();
    FrameSchedule schedule;
    // The first frame is composed, of the newest record there is, before the window is mapped,
    // and on X11 drawn into the window's surface too: after the map only its hand-off to the
    // display stands between the window and its first frame. It goes out in the loop's first
    // pass unless something newer came (a record, another scale, an exposure).
    std::optional<lumen::ui::Canvas> firstFrame;
    std::uint64_t firstTicks = 0;
    bool firstStaged = false;
    if (channel.drain(current) != DrainResult::Ended) {
        firstTicks = SDL_GetTicks();
        firstFrame = lumen::startup::composeFrame(fonts.regular, fonts.bold, current, firstTicks, presenter->scale());
        firstStaged = lumen::startup::onX11() && presenter->stage(*firstFrame);
        lumen::startup::mark("first frame staged");
    }
    if (!backgroundTest()) {
        SDL_ShowWindow(window);
    }
    lumen::startup::mark("window shown");
    // After the window is shown: SDL may change the environment while showing it, and the
    // bridge's thread reads nothing of it.
    lumen::startup::AccessibilityBridge accessibility;

    bool exposed = false;  // the screen lost our pixels (uncovered, or shown again) since the last frame
    for (;;) {
        const DrainResult drained = channel.drain(current);
        if (drained == DrainResult::Ended) {
            break;
        }
        if (scale.followX11Changes()) {
            presenter->fit(scale.frameScale());
            exposed = true;
        }
        const std::uint64_t ticks = SDL_GetTicks();
        if (schedule.due(current, ticks, drained == DrainResult::Accepted, exposed)) {
            if (firstFrame && drained != DrainResult::Accepted && !exposed) {
                if (!firstStaged || !presenter->presentStaged()) presenter->present(*firstFrame);
                schedule.presented(firstTicks);
            } else {
                presenter->present(
                    lumen::startup::composeFrame(fonts.regular, fonts.bold, current, ticks, presenter->scale()));
                schedule.presented(ticks);
            }
            exposed = false;
            lumen::startup::mark("frame presented");
        } else {
            presenter->catchUp();
        }
        firstFrame.reset();
        accessibility.post(describe(window, current));
        SDL_Event event;
        const bool woken = SDL_WaitEventTimeout(&event, kEventWaitMs);
        // A failed connection shows nothing more, and not every way it fails brings a quit event
        // (when one comes, it is no close request).
        endIfDisplayLost(window);
        if (woken) {
            controls.handle(event);
            if (event.type == SDL_EVENT_QUIT) {
                SDL_HideWindow(window);  // the user cannot end the start-up; the launcher does
                closeReport.closeRequested();  // and hears of the request, if it asked to
            } else if (event.type == SDL_EVENT_WINDOW_EXPOSED || event.type == SDL_EVENT_WINDOW_SHOWN) {
                exposed = true;
            } else if (event.type == SDL_EVENT_WINDOW_DISPLAY_CHANGED) {
                // On X11 another display may have a smaller usable area.
                if (scale.followDisplayChange()) {
                    presenter->fit(scale.frameScale());
                    exposed = true;
                }
            } else if (event.type == SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED ||
                       event.type == SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED) {
                // Another output, another scale, or another size: the frame is drawn again for
                // what the window is now.
                presenter->fit(scale.frameScale());
                exposed = true;
            }
        }
    }

    presenter.reset();
    if (renderer != nullptr) SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return EXIT_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    lumen::startup::mark("main entered");
    // The launcher kit starts the window in a process group of its own, which a terminal treats
    // as a background job: under `stty tostop` the one line it writes on failure would stop it
    // (SIGTTOU) instead of reaching the terminal, and its launcher would wait for it in vain.
    // Ignored, the write goes through.
    std::signal(SIGTTOU, SIG_IGN);
    // A person may ask any command these two; every other argument is ignored, so that a
    // launcher passing some still gets its window.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help") return answer(kUsage);
        if (arg == "--version") return answer("lumen-startup " LUMEN_VERSION "\n");
    }
    // Before anything is opened: SDL's first new descriptor (the display connection) would
    // otherwise take a free number 3 and be read as progress records, corrupting the connection.
    if (const std::optional<std::string> problem = channelProblem()) {
        printErrorLine(*problem + ": the window expects its progress channel there (see lumen-startup(1))");
        return EXIT_FAILURE;
    }
    fillClosedStandardStreams();
    try {
        return run();
    } catch (const std::exception& error) {
        printErrorLine(error.what());
        return EXIT_FAILURE;
    }
}
