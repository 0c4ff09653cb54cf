// Drives one whole session of the window for scripts/memcheck.sh: starts the given command (the
// window, usually under valgrind) with a socket on descriptor 3, waits for the window to show,
// sends the records a launcher would (and some it should not), asks the window to close (it only
// hides), closes the channel and waits for the exit. Exit status 0 when the window exited with 0.
//   lumen_session_driver :7 -- /usr/bin/valgrind --log-file=x.log build/bin/lumen-startup
#include "child_process.hpp"
#include "launcher_channel.hpp"
#include "window_session.hpp"
#include "x_probe.hpp"

#include <lumen/launcher/progress_report.hpp>
#include <lumen/startup/progress_message.hpp>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using lumen::launcher::makeProgressRecord;
using lumen::startup::kWindowTitle;
using lumen::startup::ProgressMessage;

// Under valgrind everything runs some twenty times slower.
constexpr auto kPatience = 300s;

// Records the window must refuse: one as a launcher builds it, with one field set out of bounds.
ProgressMessage withKind(std::uint32_t kind, ProgressMessage m) {
    m.kind = kind;
    return m;
}

ProgressMessage withTextLength(std::uint32_t textLength, ProgressMessage m) {
    m.textLength = textLength;
    return m;
}

int fail(const std::string& what, const lumen::testing::ChildProcess& child) {
    std::fprintf(stderr, "session driver: %s\n%s", what.c_str(), child.stderrText().c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
        std::fprintf(stderr, "usage: %s DISPLAY -- PROGRAM [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    lumen::testing::LauncherChannel channel;
    if (!channel.ok()) {
        std::perror("socketpair");
        return 1;
    }
    const auto started = lumen::testing::startWindow(
        {.program = argv[3],
         .args = std::vector<std::string>(argv + 4, argv + argc),
         .setEnv = {{"DISPLAY", argv[1]}, {"SDL_VIDEO_DRIVER", "x11"}},
         .unsetEnv = {"WAYLAND_DISPLAY", lumen::startup::kBackgroundTestVariable}},
        &channel);
    lumen::testing::ChildProcess& child = *started;
    if (!child.started()) return fail(child.error(), child);

    lumen::testing::XProbe x(argv[1]);
    const auto window = x.waitForWindow(kWindowTitle, kPatience, true);
    if (!window) return fail("the window did not show", child);

    // The moving bar for a while, then known totals, a non-ASCII byte, records the window must
    // refuse, a close request (hides only), and the end of the channel.
    const std::vector<ProgressMessage> records = {
        makeProgressRecord(0, 0, "Starting"),
        makeProgressRecord(1, 3, "Loading textures"),
        makeProgressRecord(2, 3, "Caf\xC3\xA9 \xC3\xA0 la cr\xC3\xA8me\nsecond line"),  // ISO 8859-1 E9, E0, E8
        withKind(2, makeProgressRecord(1, 2, "kind 2 is refused")),
        withTextLength(lumen::startup::kMaxTextLength + 1, makeProgressRecord(2, 3, "too long")),
        makeProgressRecord(3, 3, "Done"),
    };
    for (const ProgressMessage& m : records) {
        if (!channel.send(m)) return fail("the window stopped reading", child);
        std::this_thread::sleep_for(700ms);
    }
    x.requestClose(*window);
    if (!x.waitHidden(kWindowTitle, kPatience)) return fail("a close request did not hide the window", child);
    if (!channel.send(makeProgressRecord(0, 0, "hidden, still drawing"))) {
        return fail("the window stopped reading", child);
    }
    std::this_thread::sleep_for(700ms);

    channel.close();
    const auto status = child.waitExit(kPatience);
    if (!status) return fail("the window did not exit after the channel closed", child);
    if (!status->exited || status->code != 0) {
        return fail((status->exited ? "exit status " : "signal ") + std::to_string(status->code), child);
    }
    return 0;
}
