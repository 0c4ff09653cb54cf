/*
 * Keeps one compositor process from start to end for the classes derived from it. launch starts
 * the process and polls for its socket; a non-empty displayPath_ marks success, while a failed
 * start leaves its reason in error_. stop serves both the time limit in launch and the destructor,
 * and screenshot decodes the file that the derived class writes.
 */
#include "wayland_compositor.hpp"

#include <chrono>
#include <exception>
#include <thread>

namespace lumen::testing {

namespace {

using namespace std::chrono_literals;

// The last lines of a log, enough to say why a compositor gave up.
std::string tail(const std::string& text, std::size_t lines) {
    std::size_t pos = text.size();
    // The final newline must not count as a line: for "a\nb\nc\n" and 2 lines, pos goes 5, 3, 1
    // and the result is "b\nc\n".
    if (pos > 0 && text[pos - 1] == '\n') --pos;
    for (std::size_t n = 0; n < lines && pos > 0; ++n) {
        pos = text.rfind('\n', pos - 1);
        if (pos == std::string::npos) return text;
    }
    return text.substr(pos == 0 ? 0 : pos + 1);
}

}  // namespace

WaylandCompositor::~WaylandCompositor() { stop(); }

void WaylandCompositor::launch(const std::string& what, const SpawnOptions& options,
                               const std::function<std::string()>& ready) {
    process_ = std::make_unique<ChildProcess>(options);
    if (!process_->started()) {
        error_ = process_->error();
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        // The exit check comes on every round, so an early death is reported at once and not after
        // 20 s.
        if (const auto status = process_->waitExit(0ms)) {
            error_ = what + " ended during start-up (" + (status->exited ? "status " : "signal ") +
                     std::to_string(status->code) + "):\n" + tail(process_->stderrText(), 8);
            return;
        }
        if (std::string socket = ready(); !socket.empty()) {
            displayPath_ = std::move(socket);
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
    error_ = what + " did not become ready within 20 s:\n" + tail(process_->stderrText(), 8);
    stop(SIGKILL);
}

void WaylandCompositor::stop(int sig) {
    // Makes a repeated stop harmless, such as the destructor's after an explicit one.
    if (!process_ || !process_->running()) return;
    process_->signal(sig);
    if (!process_->waitExit(5s)) {
        process_->signal(SIGKILL);
        process_->waitExit(5s);
    }
}

std::optional<lumen::ui::Image> WaylandCompositor::screenshot() {
    TempDir work;
    const std::string path = work.path() + "/output.png";
    if (!screenshotFile(path)) return std::nullopt;
    try {
        return lumen::ui::loadImage(path);
    } catch (const std::exception& e) {
        error_ = std::string("screenshot ") + path + ": " + e.what();
        return std::nullopt;
    }
}

}  // namespace lumen::testing
