// Starts a window program and watches it from an X server, as a user would: the time from
// spawning it to its first frame on screen, the CPU it (and the X server) use while it then waits,
// and its peak resident memory. One run, one line of key=value figures on standard output.
//
//   lumen_window_probe --expect 2,0,072a4c --channel known --hold 10 --server-pid 1234 -- build/bin/lumen-startup
//
// The window is found by its title: our window's unless --title gives another (--print-title
// prints ours, for scripts that start other programs under the same title).
// The first frame is the first moment every --expect pixel (window coordinates) shows its colour.
// --channel gives the program one end of a socket pair as descriptor 3 (our window's progress
// channel): "sliding" sends nothing (the total stays unknown and the bar slides), "known" sends one
// record with a known total and then nothing. --stdin writes a text to the program's standard
// input and keeps the pipe open (for dialogs that read their progress there). --motion RATE moves
// the pointer over the window RATE times a second during the hold (XTest), as a user's mouse
// resting on it with a slight tremor would. When the run ends the channel and the pipe are closed,
// then the program gets SIGTERM, then SIGKILL.
//
// CPU and memory are those of the spawned process, unless --measure child:NAME names the process
// that really holds the window: a descendant of the spawned one whose /proc/PID/comm is NAME (our
// window started by lumen-progress is `--measure child:lumen-startup`). It is looked up once the
// window shows; the spawned process's own CPU and peak memory are then reported beside it as
// launcher_cpu_percent and launcher_vmhwm_kb. The first frame is still timed from the spawn of the
// command a user runs.
//
// probe_start_cpu_ms and server_start_cpu_ms tell what the looking cost: the probe's CPU and the
// X server's from the spawn to the first frame (the server's includes answering the program).
// spawned_at and shown_at are the spawn and the first frame on the wall clock (seconds since the
// epoch; shown_at -1 when none showed), the clock of the window's start-up marks.
//
// Sections of this file:
//   The command line       Probe, Options, parse
//   Looking at the screen  the first frame: showsFrame
//   Looking at the process CPU and memory, the pointer's motion during the hold
//   The run                main: spawn, look, hold, end
#include "probe_command_line.hpp"
#include "probe_inputs.hpp"
#include "probe_measured.hpp"
#include "process_figures.hpp"
#include "x_probe.hpp"

#include <lumen/launcher/progress_report.hpp>
#include <lumen/startup/progress_message.hpp>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <optional>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

using lumen::bench::cpuNanosecondsSince;
using lumen::bench::statusKilobytes;
using lumen::bench::threadCount;
using lumen::bench::threadTimes;
using lumen::bench::ThreadTimes;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------------------------
// The command line
// ---------------------------------------------------------------------------------------------

struct Probe {
    int x;
    int y;
    std::uint32_t rgb;  // 0xRRGGBB
};

struct Options : lumen::bench::ProbeOptions {
    std::string display;
    std::string title = lumen::startup::kWindowTitle;
    std::vector<Probe> probes;
    double motionRate = 0;  // pointer motions per second during the hold
    pid_t serverPid = -1;
    std::string pmapFile;
    bool showColours = false;
};

[[noreturn]] void usage(const char* why) {
    lumen::bench::exitWithUsage("lumen_window_probe", why,
        "usage: lumen_window_probe [--title TITLE] --expect X,Y,RRGGBB [--expect ...]\n"
        "       [--display :N] [--channel none|known|sliding] [--stdin TEXT] [--hold SECONDS]\n"
        "       [--server-pid PID] [--timeout SECONDS] [--motion PER_SECOND] [--pmap FILE]\n"
        "       [--measure child:NAME] [--show-colours]\n"
        "       -- PROGRAM [ARGS...]\n"
        "       lumen_window_probe --print-title\n"
        "--title defaults to our window's title; --print-title prints it.\n"
        "--measure child:NAME takes CPU and memory from the spawned process's descendant named NAME.\n"
        "--show-colours writes the probe pixels' colours to standard error whenever they change.\n");
}

Options parse(int argc, char** argv) {
    Options o;
    if (const char* d = std::getenv("DISPLAY")) o.display = d;
    lumen::bench::readProbeOptions(argc, argv, o, usage, [&](const std::string& arg, const auto& value) {
        if (arg == "--display") o.display = value("--display");
        else if (arg == "--title") o.title = value("--title");
        else if (arg == "--server-pid") o.serverPid = static_cast<pid_t>(std::stol(value("--server-pid")));
        else if (arg == "--motion") o.motionRate = std::stod(value("--motion"));
        else if (arg == "--pmap") o.pmapFile = value("--pmap");
        else if (arg == "--show-colours") o.showColours = true;
        else if (arg == "--print-title") {
            std::printf("%s\n", lumen::startup::kWindowTitle);
            std::exit(0);
        } else if (arg == "--expect") {
            Probe p{};
            unsigned rgb = 0;
            if (std::sscanf(value("--expect").c_str(), "%d,%d,%x", &p.x, &p.y, &rgb) != 3) usage("bad --expect");
            p.rgb = rgb;
            o.probes.push_back(p);
        } else {
            return false;
        }
        return true;
    });
    if (o.command.empty() || o.title.empty() || o.probes.empty()) usage("need a title, --expect and a program");
    if (!lumen::bench::isProbeChannel(o.channel)) usage("bad --channel");
    return o;
}

// ---------------------------------------------------------------------------------------------
// Looking at the screen
// ---------------------------------------------------------------------------------------------

int ignoreXErrors(Display*, XErrorEvent*) { return 0; }  // windows come and go while we look

// True when the window is viewable and every probe pixel has its colour. With `seen`, the colours
// found are written there (to learn what a program shows before choosing --expect values).
bool showsFrame(Display* d, Window w, const std::vector<Probe>& probes, std::string* seen) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(d, w, &attributes) == 0 || attributes.map_state != IsViewable) return false;
    bool all = true;
    for (const Probe& p : probes) {
        if (p.x >= attributes.width || p.y >= attributes.height) return false;
        XImage* image = XGetImage(d, w, p.x, p.y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) return false;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        const auto channel = [&](unsigned long mask) {
            if (mask == 0) return 0u;
            int shift = 0;
            while (((mask >> shift) & 1u) == 0) ++shift;
            return static_cast<unsigned>((pixel & mask) >> shift);
        };
        const std::uint32_t rgb = (channel(image->red_mask) << 16) | (channel(image->green_mask) << 8) |
                                  channel(image->blue_mask);
        XDestroyImage(image);
        if (seen != nullptr) {
            char text[32];
            std::snprintf(text, sizeof text, " %d,%d,%06x", p.x, p.y, rgb);
            *seen += text;
        }
        all = all && rgb == p.rgb;
        if (!all && seen == nullptr) return false;
    }
    return all;
}

// ---------------------------------------------------------------------------------------------
// Looking at the process
// ---------------------------------------------------------------------------------------------

double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Waits `seconds`, moving the pointer to and fro between two points inside `window` `rate` times
// a second (none when rate is 0). Returns the motions actually sent per second.
double holdWithMotion(Display* d, Window window, double seconds, double rate) {
    const Clock::time_point start = Clock::now();
    if (rate <= 0 || window == 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        return 0;
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
    long sent = 0;
    const auto period = std::chrono::duration<double>(1.0 / rate);
    while (secondsSince(start) < seconds) {
        XTestFakeMotionEvent(d, DefaultScreen(d), x + 300 + static_cast<int>(sent % 2) * 3, y + 60, CurrentTime);
        XFlush(d);
        ++sent;
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(period * sent));
    }
    return static_cast<double>(sent) / secondsSince(start);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------------------------

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    Display* display = XOpenDisplay(options.display.c_str());
    if (display == nullptr) {
        std::fprintf(stderr, "lumen_window_probe: cannot open display %s\n", options.display.c_str());
        return 1;
    }
    XSetErrorHandler(ignoreXErrors);
    signal(SIGPIPE, SIG_IGN);

    lumen::bench::ProbeInputs inputs;
    if (!inputs.open(options)) return 1;

    // What looking costs during start-up: the probe's own CPU and the X server's (which answers
    // both the program and the probe's polling) from the spawn to the first frame.
    const ThreadTimes serverAtSpawn = options.serverPid > 0 ? threadTimes(options.serverPid) : ThreadTimes{};
    const double probeAtSpawn = processCpuSeconds();
    // The spawn on the wall clock too, which marks written by the program use (bench/timeline.sh
    // puts the first frame seen here on the same time line as the window's own marks).
    timespec spawnedAt{};
    clock_gettime(CLOCK_REALTIME, &spawnedAt);
    const Clock::time_point start = Clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        if (inputs.childChannel() >= 0 && dup2(inputs.childChannel(), 3) < 0) _exit(127);
        if (inputs.childStdin() >= 0 && dup2(inputs.childStdin(), 0) < 0) _exit(127);
        setenv("DISPLAY", options.display.c_str(), 1);
        std::vector<char*> args;
        for (const std::string& a : options.command) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    inputs.closeChildEnds();
    inputs.feed(options, lumen::launcher::makeProgressRecord(30, 100, "Verifying game files"));

    // Poll the server for the window and its pixels; 0.5 ms between looks keeps the timing fine
    // without starving the program of the server's attention.
    double firstFrame = -1;
    Window shownWindow = 0;
    std::string lastSeen;
    int status = 0;
    bool exited = false;
    while (secondsSince(start) < options.timeoutSeconds) {
        // The window search of the window tests (tests/support/x_probe.hpp), on this connection.
        const std::vector<unsigned long> windows = lumen::testing::findWindowsTitled(display, options.title);
        bool shown = false;
        for (const Window w : windows) {
            std::string seen;
            if (!shown && showsFrame(display, w, options.probes, options.showColours ? &seen : nullptr)) {
                shown = true;
                shownWindow = w;
            }
            if (options.showColours && seen != lastSeen) {
                std::fprintf(stderr, "%.1f ms: window 0x%lx shows%s\n", secondsSince(start) * 1000.0, w, seen.c_str());
                lastSeen = seen;
            }
        }
        if (shown) {
            firstFrame = secondsSince(start);
            break;
        }
        if (waitpid(child, &status, WNOHANG) == child) {
            exited = true;
            break;
        }
        const timespec pause{0, 500'000};
        nanosleep(&pause, nullptr);
    }

    const double probeStartMs = (processCpuSeconds() - probeAtSpawn) * 1000.0;
    const double serverStartMs =
        options.serverPid > 0 ? static_cast<double>(cpuNanosecondsSince(options.serverPid, serverAtSpawn)) / 1e6 : -1;

    // The process whose CPU and memory are reported: the spawned one, or its descendant that holds
    // the window (which exists by now, since the window shows).
    pid_t measured = exited ? -1 : child;
    if (firstFrame >= 0 && measured >= 0) {
        measured = lumen::bench::measuredProcess(child, options.measuredName, "lumen_window_probe");
    }
    const bool launcherApart = measured >= 0 && measured != child;

    double cpuPercent = -1;
    double serverPercent = -1;
    double launcherPercent = -1;
    double motionPerSecond = 0;
    if (firstFrame >= 0 && options.holdSeconds > 0) {
        // Let start-up settle first: what is measured is the cost of waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const ThreadTimes cpu0 = measured >= 0 ? threadTimes(measured) : ThreadTimes{};
        const ThreadTimes launcher0 = launcherApart ? threadTimes(child) : ThreadTimes{};
        const ThreadTimes server0 = options.serverPid > 0 ? threadTimes(options.serverPid) : ThreadTimes{};
        const Clock::time_point holdStart = Clock::now();
        motionPerSecond = holdWithMotion(display, shownWindow, options.holdSeconds, options.motionRate);
        const double held = secondsSince(holdStart);
        const auto percent = [held](std::uint64_t ns) { return static_cast<double>(ns) / 1e9 / held * 100.0; };
        if (measured >= 0) cpuPercent = percent(cpuNanosecondsSince(measured, cpu0));
        if (launcherApart) launcherPercent = percent(cpuNanosecondsSince(child, launcher0));
        if (options.serverPid > 0) serverPercent = percent(cpuNanosecondsSince(options.serverPid, server0));
    } else if (firstFrame >= 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const long hwm = measured >= 0 ? statusKilobytes(measured, "VmHWM") : -1;
    const long rss = measured >= 0 ? statusKilobytes(measured, "VmRSS") : -1;
    const int threads = measured >= 0 ? threadCount(measured) : -1;
    const long launcherHwm = launcherApart ? statusKilobytes(child, "VmHWM") : -1;
    if (!options.pmapFile.empty() && measured >= 0) {
        const std::string command = "pmap -x " + std::to_string(measured) + " > '" + options.pmapFile + "' 2>&1";
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "lumen_window_probe: pmap failed\n");
    }

    // End it the way its parent would: close the channel (our window exits 0) or the input,
    // then ask, then insist.
    inputs.close();
    if (!exited) {
        for (int step = 0; step < 200 && !exited; ++step) {
            if (step == 50) kill(child, SIGTERM);
            if (step == 150) kill(child, SIGKILL);
            if (waitpid(child, &status, WNOHANG) == child) exited = true;
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    XCloseDisplay(display);

    std::printf("first_frame_ms=%.1f cpu_percent=%.3f server_cpu_percent=%.3f motion_per_s=%.0f vmhwm_kb=%ld "
                "vmrss_kb=%ld threads=%d exit=%d probe_start_cpu_ms=%.1f server_start_cpu_ms=%.1f",
                firstFrame * 1000.0, cpuPercent, serverPercent, motionPerSecond, hwm, rss, threads,
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), probeStartMs, serverStartMs);
    const double spawnedSeconds = static_cast<double>(spawnedAt.tv_sec) + static_cast<double>(spawnedAt.tv_nsec) / 1e9;
    std::printf(" spawned_at=%.6f shown_at=%.6f", spawnedSeconds, firstFrame >= 0 ? spawnedSeconds + firstFrame : -1.0);
    lumen::bench::printLauncherFigures(options.measuredName, measured, launcherPercent, launcherHwm);
    std::printf("\n");
    return firstFrame >= 0 ? 0 : 3;
}
