// Drives one whole session of the window for scripts/memcheck.sh: starts the given command (the
// window, usually under valgrind) with a socket on descriptor 3, waits for the window to show,
// sends the records a launcher would (and some it should not), asks the window to close (it only
// hides), closes the channel and waits for the exit. Exit status 0 when the window exited with 0.
//   lumen_session_driver :7 -- /usr/bin/valgrind --log-file=x.log build/bin/lumen-startup
#include "child_process.hpp"
#include "x_probe.hpp"

#include <lumen/startup/progress_message.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using lumen::startup::kWindowTitle;
using lumen::startup::ProgressMessage;

// Under valgrind everything runs some twenty times slower.
constexpr auto kPatience = 300s;

ProgressMessage record(std::uint32_t kind, std::uint64_t completed, std::uint64_t total, const std::string& text,
                       std::uint32_t textLength) {
    ProgressMessage m = lumen::startup::initialProgressMessage();
    m.kind = kind;
    m.completed = completed;
    m.total = total;
    std::memcpy(m.text, text.data(), std::min(text.size(), sizeof m.text));
    m.textLength = textLength;
    return m;
}

ProgressMessage record(std::uint64_t completed, std::uint64_t total, const std::string& text) {
    return record(1, completed, total, text, static_cast<std::uint32_t>(text.size()));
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
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
        std::perror("socketpair");
        return 1;
    }
    lumen::testing::SpawnOptions options{.program = argv[3],
                                         .args = std::vector<std::string>(argv + 4, argv + argc),
                                         .setEnv = {{"DISPLAY", argv[1]}, {"SDL_VIDEO_DRIVER", "x11"}},
                                         .unsetEnv = {"WAYLAND_DISPLAY", lumen::startup::kBackgroundTestVariable},
                                         .channelFd = fds[1]};
    lumen::testing::ChildProcess child(options);
    close(fds[1]);
    if (!child.started()) return fail(child.error(), child);
    const auto send = [&](const ProgressMessage& m) {
        return ::send(fds[0], &m, sizeof m, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof m);
    };

    lumen::testing::XProbe x(argv[1]);
    const auto window = x.waitForWindow(kWindowTitle, kPatience, true);
    if (!window) return fail("the window did not show", child);

    // The moving bar for a while, then known totals, a non-ASCII byte, records the window must
    // refuse, a close request (hides only), and the end of the channel.
    const std::vector<ProgressMessage> records = {
        record(0, 0, "Starting"),
        record(1, 3, "Loading textures"),
        record(2, 3, "Caf\xE9 \xE0 la cr\xE8me\nsecond line"),
        record(2, 1, 2, "kind 2 is refused", 17),
        record(1, 2, 3, "too long", 257),
        record(3, 3, "Done"),
    };
    for (const ProgressMessage& m : records) {
        if (!send(m)) return fail("the window stopped reading", child);
        std::this_thread::sleep_for(700ms);
    }
    x.requestClose(*window);
    if (!x.waitHidden(kWindowTitle, kPatience)) return fail("a close request did not hide the window", child);
    if (!send(record(0, 0, "hidden, still drawing"))) return fail("the window stopped reading", child);
    std::this_thread::sleep_for(700ms);

    close(fds[0]);
    const auto status = child.waitExit(kPatience);
    if (!status) return fail("the window did not exit after the channel closed", child);
    if (!status->exited || status->code != 0) {
        return fail((status->exited ? "exit status " : "signal ") + std::to_string(status->code), child);
    }
    return 0;
}
