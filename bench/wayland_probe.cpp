// Starts a private headless Wayland compositor (weston, sway or mutter, as the window tests start
// them), then a window program as its client only, and watches it as a user would: the time from
// spawning the program to its frame in the compositor's screenshots, the CPU it and the
// compositor use while it then waits, its peak resident memory, and whether a GL library, GTK and
// which of libdecor's plugins were mapped into it. One run, one line of key=value figures on
// standard output.
//
//   lumen_wayland_probe --compositor sway --scale 2 --frame known --channel known -- build/bin/lumen-startup
//   lumen_wayland_probe --compositor weston --hold 5 --frame any --stdin '' --measure child:lumen-startup
//       -- build/bin/lumen-progress --pulsate
//   lumen_wayland_probe --compositor mutter --decorations gtk --commits --channel known -- build/bin/lumen-startup
//
// The client gets WAYLAND_DISPLAY (the compositor's socket, an absolute path), a private
// XDG_RUNTIME_DIR, no DISPLAY (so SDL takes Wayland), and none of SDL_VIDEO_DRIVER,
// SDL_RENDER_DRIVER, SDL_FRAMEBUFFER_ACCELERATION: the presentation is the program's own choice
// (lumen-progress sets the launcher kit's, lumen-startup started bare keeps SDL's default).
//
// The frame is looked for as the window tests do (findFrame), in screenshots taken back to back
// (weston-screenshooter, grim): --frame known is composeFrame's frame at 30 % of a known total
// with no status text (what `lumen-progress --percentage=30` and `--channel known` show), pixel
// for pixel at the output's whole scale; --frame any is the part above the bar of the frame with
// no status text, which every such frame shares, sliding bar or not. Either leaves out a margin
// of two logical pixels all round, where weston's client-side title-bar shadow may reach.
// A look takes 80 to 400 ms (a helper program, a read-back of the output, a PNG written), so
// first_frame_ms is the start of the look that found the frame and look_ms the time since the
// look before it: the frame came on screen within look_ms before first_frame_ms, or at most a
// look's own latency (starting the helper, the compositor's next repaint) after it.
// --first-look MS begins looking only that long after the spawn (to see what looking costs the
// start-up).
//
// mutter takes no pictures without GNOME Shell: there the window counts as shown once mutter's log
// says so (MutterCompositor::windowVisible, polled every 10 ms), first_frame_ms and look_ms are
// -1, and the first frame is only known as its first commit (--commits).
// --commits sets WAYLAND_DEBUG=client and reads from its lines when the program made its first
// Wayland request (first_request_ms) and when it committed its first whole frame
// (first_commit_ms), both since the spawn, and the time between them (request_to_commit_ms).
// --decorations cairo|gtk gives the program a libdecor plugin directory holding only that plugin
// (tests/support/libdecor_plugin.hpp); without it libdecor takes the best it finds. A plugin that
// is not installed: "decorations_error=1" and why on standard error, status 5.
//
// --channel gives the program one end of a socket pair as descriptor 3: "known" sends that
// record at once, "sliding" nothing. --stdin writes a text to the program's standard input and
// keeps the pipe open. --measure child:NAME takes CPU, memory and the mapped libraries from the
// descendant named NAME (the window lumen-progress starts); the launcher's own are given beside.
// When the run ends the channel and the pipe are closed, then the program gets SIGTERM, then
// SIGKILL. A compositor that cannot start: "compositor_error=1" and why on standard error, status 4.
#include "probe_command_line.hpp"
#include "probe_inputs.hpp"
#include "probe_measured.hpp"
#include "process_figures.hpp"

#include "child_process.hpp"
#include "libdecor_plugin.hpp"
#include "temp_dir.hpp"
#include "wayland_compositor.hpp"
#include "wayland_frame_search.hpp"
#include "wayland_mutter.hpp"

#include <lumen/launcher/progress_report.hpp>
#include <lumen/startup/frame.hpp>
#include <lumen/startup/progress_message.hpp>
#include <lumen/startup/screen_fonts.hpp>

#include <algorithm>
#include <cctype>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using lumen::testing::ShownSize;

struct Options : lumen::bench::ProbeOptions {
    std::string compositor;  // weston, sway or mutter
    std::string decorations;  // libdecor's plugin: cairo, gtk, or empty for libdecor's own choice
    double scale = 1;
    std::string frame = "known";  // known or any
    double firstLookMs = 0;  // the looks begin this long after the spawn
    bool commits = false;    // --commits: WAYLAND_DEBUG=client, and the time of the first frame commit
};

[[noreturn]] void usage(const char* why) {
    lumen::bench::exitWithUsage("lumen_wayland_probe", why,
        "usage: lumen_wayland_probe --compositor weston|sway|mutter [--scale N] [--frame known|any]\n"
        "       [--channel none|known|sliding] [--stdin TEXT] [--hold SECONDS] [--timeout SECONDS]\n"
        "       [--first-look MS] [--measure child:NAME] [--commits] [--decorations cairo|gtk]\n"
        "       -- PROGRAM [ARGS...]\n");
}

Options parse(int argc, char** argv) {
    Options o;
    lumen::bench::readProbeOptions(argc, argv, o, usage, [&](const std::string& arg, const auto& value) {
        if (arg == "--compositor") o.compositor = value("--compositor");
        else if (arg == "--scale") o.scale = std::stod(value("--scale"));
        else if (arg == "--frame") o.frame = value("--frame");
        else if (arg == "--first-look") o.firstLookMs = std::stod(value("--first-look"));
        else if (arg == "--commits") o.commits = true;
        else if (arg == "--decorations") o.decorations = value("--decorations");
        else return false;
        return true;
    });
    if (o.command.empty()) usage("need a program");
    if (o.compositor != "weston" && o.compositor != "sway" && o.compositor != "mutter") usage("bad --compositor");
    if (!(o.scale >= 1 && o.scale <= 4)) usage("bad --scale");
    if (o.compositor == "weston" && o.scale != std::floor(o.scale)) usage("weston takes whole scales only");
    if (o.frame != "known" && o.frame != "any") usage("bad --frame");
    if (!lumen::bench::isProbeChannel(o.channel)) usage("bad --channel");
    if (!o.decorations.empty() && o.decorations != "cairo" && o.decorations != "gtk") usage("bad --decorations");
    return o;
}

// The record both subjects show with --frame known: 30 of 100, no status text.
lumen::startup::ProgressMessage knownRecord() { return lumen::launcher::makeProgressRecord(30, 100, {}); }

// What to look for: composeFrame's frame at the whole scale `k` the window draws at, without a
// margin of 2 logical pixels all round, and for --frame any only down to just above the bar's
// track (112 logical pixels from the top).
lumen::ui::Image expectedPart(const std::string& which, std::uint32_t k) {
    static const lumen::startup::ScreenFonts fonts = lumen::startup::loadScreenFonts(LUMEN_RESOURCES_DIR);
    const lumen::startup::ProgressMessage m =
        which == "known" ? knownRecord() : lumen::startup::initialProgressMessage();
    lumen::ui::Canvas frame = lumen::startup::composeFrame(fonts.regular, fonts.bold, m, 0, k);
    const std::uint32_t margin = 2 * k;
    const std::uint32_t bottom = which == "known" ? frame.height() - margin : 108 * k;
    lumen::ui::Image part{frame.width() - 2 * margin, bottom - margin, {}};
    part.pixels.reserve(static_cast<std::size_t>(part.width) * part.height * 4);
    for (std::uint32_t y = margin; y < bottom; ++y) {
        const auto row = frame.pixels().begin() + (static_cast<std::ptrdiff_t>(y) * frame.width() + margin) * 4;
        part.pixels.insert(part.pixels.end(), row, row + static_cast<std::ptrdiff_t>(part.width) * 4);
    }
    return part;
}

double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// The wall clock as libwayland's debug lines print it: microseconds, cut to 32 bits.
std::uint32_t debugClockUs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000U +
                                      static_cast<std::uint64_t>(ts.tv_nsec) / 1000U);
}

// Milliseconds from `spawnUs` to the time of a WAYLAND_DEBUG line ("[1234567.890] ...": its
// milliseconds and microseconds, cut to 32 bits like debugClockUs), -1 when it has none.
double msAfter(const std::string& line, std::uint32_t spawnUs) {
    unsigned ms = 0;
    unsigned us = 0;
    if (std::sscanf(line.c_str(), "[%u.%u]", &ms, &us) != 2) return -1;
    const std::uint32_t at = ms * 1000U + us;
    return static_cast<double>(static_cast<std::uint32_t>(at - spawnUs)) / 1000.0;
}

// Milliseconds from `spawnUs` to the program's first Wayland request in WAYLAND_DEBUG=client
// output (a line with " -> ", wl_display.get_registry as a rule), -1 when there is none.
double firstRequestMs(const std::string& debug, std::uint32_t spawnUs) {
    std::size_t at = 0;
    while (at < debug.size()) {
        const std::size_t end = std::min(debug.find('\n', at), debug.size());
        const std::string line = debug.substr(at, end - at);
        at = end + 1;
        if (line.find(" -> ") != std::string::npos) return msAfter(line, spawnUs);
    }
    return -1;
}

// Milliseconds from `spawnUs` to the first commit of a surface whose attached buffer is a whole
// frame (640k x 190k: the window's own buffers, or those of SDL's GL renderer, not a title bar),
// read from WAYLAND_DEBUG=client lines such as
//   [1234567.890]  -> wl_shm_pool@12.create_buffer(new id wl_buffer@15, 0, 640, 190, 2560, 875708993)
//   [1234567.990]  -> wl_surface@3.attach(wl_buffer@15, 0, 0)
//   [1234568.010]  -> wl_surface@3.commit()
// libwayland 1.23 (Debian 13) writes objects as wl_surface#3 and may name the event queue after the
// time ("[1234567.890] {Default Queue}  -> ..."); both forms are read.
// -1 when there is none. This is when the frame left the window; the compositor shows it at its
// next repaint.
double firstFrameCommitMs(const std::string& debug, std::uint32_t spawnUs) {
    std::map<std::string, bool> frameBuffers;  // wl_buffer@N: a whole frame
    std::map<std::string, bool> holdsFrame;    // wl_surface@N: its pending buffer is a frame
    std::size_t at = 0;
    while (at < debug.size()) {
        const std::size_t end = std::min(debug.find('\n', at), debug.size());
        const std::string line = debug.substr(at, end - at);
        at = end + 1;
        if (line.find(" -> ") == std::string::npos) continue;
        const auto objectAfter = [&](const std::string& marker) {
            const std::size_t from = line.find(marker);
            if (from == std::string::npos) return std::string();
            std::size_t to = from + marker.size();
            while (to < line.size() && (std::isalnum(static_cast<unsigned char>(line[to])) || line[to] == '_' ||
                                        line[to] == '@' || line[to] == '#')) {
                ++to;
            }
            return line.substr(from + marker.size(), to - from - marker.size());
        };
        if (const std::string buffer = objectAfter("create_buffer(new id "); !buffer.empty()) {
            int width = 0;
            int height = 0;
            const std::size_t comma = line.find(',', line.find(buffer));
            if (comma != std::string::npos &&
                std::sscanf(line.c_str() + comma, ", %*d, %d, %d", &width, &height) == 2) {
                frameBuffers[buffer] = width > 0 && width % 640 == 0 && height == width / 640 * 190;
            }
            continue;
        }
        const std::string surface = objectAfter(" -> ");
        if (surface.rfind("wl_surface@", 0) != 0 && surface.rfind("wl_surface#", 0) != 0) continue;
        if (line.find(".attach(") != std::string::npos) {
            const std::string buffer = objectAfter(".attach(");
            holdsFrame[surface] = frameBuffers.count(buffer) != 0 && frameBuffers[buffer];
        } else if (line.find(".commit()") != std::string::npos && holdsFrame[surface]) {
            return msAfter(line, spawnUs);
        }
    }
    return -1;
}

// When the frame first showed in the compositor's screenshots.
struct Sighting {
    double firstFrameMs = -1;  // the start of the look that found it; -1: not found
    double lookMs = -1;        // the time since the look before it; -1: the first look found it
    int looks = 0;
    bool exited = false;  // the program ended before
};

// Pictures back to back until one shows `expected` (at `shown` physical pixels), the program
// ends, or the timeout passes. Decoding a picture takes as long as taking one (longer at scale
// 2), so another thread decodes and searches them in order while the next is taken: the looks
// follow each other as fast as the compositor's tool allows. Says on standard error when nothing
// was found.
Sighting lookForFrame(lumen::testing::WaylandCompositor& compositor, lumen::testing::ChildProcess& child,
                      const lumen::ui::Image& expected, ShownSize shown, const Options& options,
                      Clock::time_point start) {
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(options.firstLookMs));
    lumen::testing::TempDir pictures;
    struct Look {
        double startMs;
        std::string path;
    };
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<Look> pending;
    bool lookingEnded = false;
    std::atomic<int> foundLook{-1};
    std::thread searcher([&] {
        for (int index = 0;; ++index) {
            Look look;
            {
                std::unique_lock<std::mutex> guard(lock);
                arrived.wait(guard, [&] { return !pending.empty() || lookingEnded; });
                if (pending.empty()) return;
                look = std::move(pending.front());
                pending.pop_front();
            }
            if (look.path.empty()) continue;
            try {
                const lumen::ui::Image shot = lumen::ui::loadImage(look.path);
                const auto match = lumen::testing::findFrame(shot, expected, shown, 0);
                if (match && match->differing == 0) {
                    foundLook = index;
                    return;
                }
            } catch (const std::exception& e) {
                std::fprintf(stderr, "lumen_wayland_probe: %s: %s\n", look.path.c_str(), e.what());
            }
            std::filesystem::remove(look.path);
        }
    });
    std::vector<double> lookStarts;
    Sighting seen;
    std::string lastError;
    while (foundLook < 0 && msSince(start) < options.timeoutSeconds * 1000) {
        const double lookStart = msSince(start);
        const std::string path = pictures.path() + "/look-" + std::to_string(lookStarts.size()) + ".png";
        lookStarts.push_back(lookStart);
        if (compositor.screenshotFile(path)) {
            const std::lock_guard<std::mutex> guard(lock);
            pending.push_back({lookStart, path});
        } else {
            // Keeps the numbering: a failed look is one that found nothing.
            lastError = compositor.error();
            const std::lock_guard<std::mutex> guard(lock);
            pending.push_back({lookStart, {}});
        }
        arrived.notify_one();
        if (child.waitExit(0ms)) {
            seen.exited = true;
            break;
        }
    }
    {
        const std::lock_guard<std::mutex> guard(lock);
        lookingEnded = true;
    }
    arrived.notify_one();
    searcher.join();
    seen.looks = foundLook >= 0 ? foundLook + 1 : static_cast<int>(lookStarts.size());
    if (foundLook >= 0) {
        const auto found = static_cast<std::size_t>(foundLook.load());
        seen.firstFrameMs = lookStarts[found];
        if (found > 0) seen.lookMs = lookStarts[found] - lookStarts[found - 1];
    } else {
        std::fprintf(stderr, "lumen_wayland_probe: no frame within %g s after %d looks%s%s; the program wrote:\n%s\n",
                     options.timeoutSeconds, seen.looks, lastError.empty() ? "" : "; last look: ",
                     lastError.c_str(), child.stderrText().c_str());
    }
    return seen;
}

// mutter's stand-in for the looks: whether its log says it shows a window of the program before
// the program ends or the timeout passes (polled every 10 ms; a private mutter has no other
// clients). Says on standard error when it never does.
bool mutterShows(const lumen::testing::MutterCompositor& mutter, lumen::testing::ChildProcess& child,
                 const Options& options, Clock::time_point start, bool& exited) {
    while (msSince(start) < options.timeoutSeconds * 1000) {
        if (mutter.windowVisible()) return true;
        if (child.waitExit(0ms)) {
            exited = true;
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    std::fprintf(stderr, "lumen_wayland_probe: mutter showed no window within %g s; the program wrote:\n%s\n",
                 options.timeoutSeconds, child.stderrText().c_str());
    return false;
}

// The names of a set, comma-separated, or "-" for none.
std::string joined(const std::set<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ",") + name;
    return text.empty() ? "-" : text;
}

// "cairo" or "gtk" for libdecor-cairo.so or libdecor-gtk.so mapped, "none" for no plugin, "-"
// when nothing was measured.
std::string pluginName(pid_t measured) {
    if (measured < 0) return "-";
    const std::set<std::string> plugins = lumen::bench::mappedLibdecorPlugins(measured);
    if (plugins.empty()) return "none";
    std::string names;
    for (const std::string& file : plugins) {
        std::string name = file.rfind("libdecor-", 0) == 0 ? file.substr(9) : file;
        name = name.substr(0, name.find('.'));
        names += (names.empty() ? "" : ",") + name;
    }
    return names;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    signal(SIGPIPE, SIG_IGN);
    const auto k = static_cast<std::uint32_t>(std::ceil(options.scale));
    const lumen::ui::Image expected = expectedPart(options.frame, k);
    const ShownSize shown{static_cast<int>(expected.width), static_cast<int>(expected.height)};

    std::unique_ptr<lumen::testing::WaylandCompositor> compositor;
    lumen::testing::MutterCompositor* mutter = nullptr;
    if (options.compositor == "weston") {
        compositor = std::make_unique<lumen::testing::WestonCompositor>(static_cast<int>(options.scale));
    } else if (options.compositor == "sway") {
        compositor = std::make_unique<lumen::testing::SwayCompositor>(options.scale);
    } else {
        auto m = std::make_unique<lumen::testing::MutterCompositor>(options.scale);
        mutter = m.get();
        compositor = std::move(m);
    }
    if (!compositor->ok()) {
        std::fprintf(stderr, "lumen_wayland_probe: %s cannot start: %s\n", options.compositor.c_str(),
                     compositor->error().c_str());
        std::printf("compositor_error=1\n");
        return 4;
    }
    const pid_t compositorPid = compositor->pid();

    lumen::bench::ProbeInputs inputs;
    if (!inputs.open(options)) return 1;
    inputs.feed(options, knownRecord());

    lumen::testing::SpawnOptions spawn{
        .program = options.command.front(),
        .args = {options.command.begin() + 1, options.command.end()},
        .setEnv = {{"WAYLAND_DISPLAY", compositor->displayPath()}, {"XDG_RUNTIME_DIR", compositor->clientRuntimeDir()}},
        .unsetEnv = {"DISPLAY", "WAYLAND_SOCKET", "SDL_VIDEO_DRIVER", "SDL_RENDER_DRIVER",
                     "SDL_FRAMEBUFFER_ACCELERATION", "LIBDECOR_PLUGIN_DIR", lumen::startup::kBackgroundTestVariable},
        .channelFd = inputs.childChannel(),
        .stdinFd = inputs.childStdin()};
    if (options.commits) spawn.setEnv.emplace_back("WAYLAND_DEBUG", "client");
    // The plugin's directory sits in the client's runtime directory, which goes with the compositor.
    if (!options.decorations.empty() &&
        !lumen::testing::useLibdecorPlugin(spawn, options.decorations,
                                           compositor->clientRuntimeDir() + "/libdecor-" + options.decorations)) {
        std::fprintf(stderr, "lumen_wayland_probe: libdecor's %s plugin is not installed (%s)\n",
                     options.decorations.c_str(), lumen::testing::libdecorPluginFile(options.decorations).c_str());
        std::printf("decorations_error=1\n");
        return 5;
    }
    const std::uint32_t spawnUs = debugClockUs();
    const Clock::time_point start = Clock::now();
    lumen::testing::ChildProcess child(spawn);
    inputs.closeChildEnds();
    if (!child.started()) {
        std::fprintf(stderr, "lumen_wayland_probe: %s\n", child.error().c_str());
        return 1;
    }

    Sighting seen;
    bool shownAtAll = false;
    if (mutter != nullptr) {
        shownAtAll = mutterShows(*mutter, child, options, start, seen.exited);
    } else {
        seen = lookForFrame(*compositor, child, expected, shown, options, start);
        shownAtAll = seen.firstFrameMs >= 0;
    }

    // A run that showed no frame has no figures: what would be measured may not even be the window.
    const pid_t measured = seen.exited || !shownAtAll
                               ? -1
                               : lumen::bench::measuredProcess(child.pid(), options.measuredName, "lumen_wayland_probe");
    const bool launcherApart = measured >= 0 && measured != child.pid();

    double cpuPercent = -1;
    double compositorPercent = -1;
    double launcherPercent = -1;
    if (shownAtAll && options.holdSeconds > 0) {
        // Let start-up settle first: what is measured is the cost of waiting.
        std::this_thread::sleep_for(500ms);
        const auto cpu0 = measured >= 0 ? lumen::bench::threadTimes(measured) : lumen::bench::ThreadTimes{};
        const auto launcher0 = launcherApart ? lumen::bench::threadTimes(child.pid()) : lumen::bench::ThreadTimes{};
        const auto compositor0 = lumen::bench::threadTimes(compositorPid);
        const Clock::time_point holdStart = Clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(options.holdSeconds));
        const double held = msSince(holdStart) / 1000.0;
        const auto percent = [held](std::uint64_t ns) { return static_cast<double>(ns) / 1e9 / held * 100.0; };
        if (measured >= 0) cpuPercent = percent(lumen::bench::cpuNanosecondsSince(measured, cpu0));
        if (launcherApart) launcherPercent = percent(lumen::bench::cpuNanosecondsSince(child.pid(), launcher0));
        compositorPercent = percent(lumen::bench::cpuNanosecondsSince(compositorPid, compositor0));
    }
    const long hwm = measured >= 0 ? lumen::bench::statusKilobytes(measured, "VmHWM") : -1;
    const int threads = measured >= 0 ? lumen::bench::threadCount(measured) : -1;
    const long launcherHwm = launcherApart ? lumen::bench::statusKilobytes(child.pid(), "VmHWM") : -1;
    const std::set<std::string> gl = measured >= 0 ? lumen::bench::mappedGlLibraries(measured) : std::set<std::string>{};
    const std::set<std::string> gtk =
        measured >= 0 ? lumen::bench::mappedLibraries(measured, lumen::bench::isGtkLibrary) : std::set<std::string>{};
    const std::string plugin = pluginName(measured);

    // End it the way its launcher would: close the channel (our window exits 0) or the input,
    // then ask, then insist.
    inputs.close();
    auto status = child.waitExit(500ms);
    if (!status) {
        child.signal(SIGTERM);
        status = child.waitExit(1s);
    }
    if (!status) {
        child.signal(SIGKILL);
        status = child.waitExit(1s);
    }
    compositor.reset();

    const double firstCommit = options.commits ? firstFrameCommitMs(child.stderrText(), spawnUs) : -1;
    const double firstRequest = options.commits ? firstRequestMs(child.stderrText(), spawnUs) : -1;
    const double requestToCommit = firstCommit >= 0 && firstRequest >= 0 ? firstCommit - firstRequest : -1;
    std::printf("first_frame_ms=%.1f first_commit_ms=%.1f first_request_ms=%.1f request_to_commit_ms=%.1f "
                "look_ms=%.1f looks=%d "
                "cpu_percent=%.3f compositor_cpu_percent=%.3f vmhwm_kb=%ld threads=%d gl_loaded=%d gl_libraries=%s "
                "gtk_loaded=%d decorations=%s exit=%d",
                seen.firstFrameMs, firstCommit, firstRequest, requestToCommit, seen.lookMs, seen.looks, cpuPercent, compositorPercent,
                hwm, threads, measured < 0 ? -1 : gl.empty() ? 0 : 1, joined(gl).c_str(),
                measured < 0 ? -1 : gtk.empty() ? 0 : 1, plugin.c_str(),
                !status ? -1 : status->exited ? status->code : 128 + status->code);
    lumen::bench::printLauncherFigures(options.measuredName, measured, launcherPercent, launcherHwm);
    std::printf("\n");
    return shownAtAll ? 0 : 3;
}
