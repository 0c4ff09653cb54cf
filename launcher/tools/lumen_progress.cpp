// lumen-progress: shows the startup window for a shell script. Reads lines from standard input:
// a number 0-100 sets the percentage, "#text" sets the status text; end of input closes the window.
//   long_task | lumen-progress --text "Installing" --auto-close
#include "progress_script.hpp"

#include <lumen/launcher/startup_window.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using lumen::launcher::LineBuffer;
using lumen::launcher::ProgressScript;
using lumen::launcher::ReportResult;
using lumen::launcher::StartupError;
using lumen::launcher::StartupOptions;
using lumen::launcher::StartupWindow;
using std::chrono::milliseconds;

// These four values are also listed under "Exit status" in kUsage, and calling scripts can branch
// on them, so a change here has to be made there too.
constexpr int kExitOk = 0;
constexpr int kExitCannotStart = 1;
constexpr int kExitUsage = 2;
// Covers more than a crash: finish() also returns it when the window was closed on request but
// left a status other than 0.
constexpr int kExitWindowDied = 3;

// How often a quiet input still lets us retry a pending record and notice a window that died.
constexpr int kIdlePollMs = 100;

// Plain text that nothing derives from the code: a new option in parseArguments(), a new exit code
// or a different demo length has to be carried over by hand.
constexpr char kUsage[] =
    "Usage: lumen-progress [OPTION]...\n"
    "Show the startup window and drive it from standard input.\n"
    "\n"
    "Each input line is one of:\n"
    "  N        a number from 0 to 100 (a fraction such as 42.5 is taken as 42):\n"
    "           the bar is filled to N percent\n"
    "  #TEXT    the status line shows TEXT (UTF-8; characters beyond ISO 8859-1 are\n"
    "           folded where there is a near text: letters lose the marks ISO 8859-1\n"
    "           lacks, curly quotes, dashes and the ellipsis become ' \" - ...; the\n"
    "           euro and trade mark signs EUR and (TM); the rest appear as '?'; only\n"
    "           the first 256 characters of the result are shown)\n"
    "Any other line is ignored. At the end of the input the window closes; a closed\n"
    "standard input (as with '<&-') is an input that has ended.\n"
    "\n"
    "Options:\n"
    "  --text TEXT    the first status line (default: none)\n"
    "  --pulsate      start with a sliding bar (unknown amount) until the first number\n"
    "  --auto-close   close the window and exit as soon as 100 is reached\n"
    "  --window PATH  the window program to start (default: lumen-startup beside this command,\n"
    "                 else the first on PATH)\n"
    "  --demo         show a scripted start-up of about seven seconds and ignore the input\n"
    "  --help         show this help and exit\n"
    "  --version      show the version and exit\n"
    "\n"
    "The window runs hidden when MARLIN_PORT_BACKGROUND_TEST=1 is set. It is drawn with\n"
    "SDL's software renderer (SDL_RENDER_DRIVER=software,opengl,opengles2 and\n"
    "SDL_FRAMEBUFFER_ACCELERATION=0) unless SDL_RENDER_DRIVER is set; set it empty for\n"
    "SDL's default choice.\n"
    "\n"
    "Exit status:\n"
    "  0  the window was shown and closed normally\n"
    "  1  the window could not be started\n"
    "  2  the command line was wrong\n"
    "  3  the window ended on its own (it crashed, was killed or could not open the display)\n"
    "\n"
    "Example:\n"
    "  { echo '# Unpacking'; sleep 1; echo 50; echo '# Configuring'; sleep 1; echo 100; } |\n"
    "      lumen-progress --auto-close\n";

struct Options {
    bool pulsate = false;
    bool autoClose = false;
    bool demo = false;
    // Kept optional so that "--text ''" still counts as given, which matters for the conflict
    // check with --demo; runScript() treats absent and empty alike.
    std::optional<std::string> text;
    // Empty means that --window was not given; parseArguments() rejects an empty path, so the two
    // cases cannot be confused.
    std::string window;
};

void printError(const std::string& message) {
    const std::string line = "lumen-progress: " + message + "\n";
    std::fputs(line.c_str(), stderr);
}

// Leaves through std::exit, which does not destroy the callers' local objects. That costs nothing
// here because it is called only from parseArguments(), before main() has started a window.
[[noreturn]] void usageError(const std::string& message) {
    printError(message);
    std::fputs("Try 'lumen-progress --help' for more information.\n", stderr);
    std::exit(kExitUsage);
}

// Arguments are handled strictly left to right and the first decisive one ends the program:
// "--help --bogus" prints the help and exits 0, while "--bogus --help" exits 2. When an option is
// repeated, the last value wins.
Options parseArguments(int argc, char** argv) {
    Options options;
    // "--name VALUE" or "--name=VALUE".
    const auto value = [&](int& i, std::string_view arg, std::string_view name) -> std::optional<std::string> {
        // The next argument is taken whatever it looks like, so "--text --pulsate" sets the text
        // to "--pulsate". Advancing `i`, which is the loop's own counter passed by reference,
        // keeps that value from being parsed again as an option.
        if (arg == name) {
            if (i + 1 >= argc) usageError("option '" + std::string(name) + "' needs a value");
            return std::string(argv[++i]);
        }
        // The '=' must directly follow the name, so "--textual" does not match "--text" and ends
        // up as an unknown option. "--text=" matches and yields an empty string, not nullopt.
        if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
            return std::string(arg.substr(name.size() + 1));
        }
        return std::nullopt;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(kExitOk);
        } else if (arg == "--version") {
            std::fputs("lumen-progress " LUMEN_VERSION "\n", stdout);
            std::exit(kExitOk);
        } else if (arg == "--pulsate") {
            options.pulsate = true;
        } else if (arg == "--auto-close") {
            options.autoClose = true;
        } else if (arg == "--demo") {
            options.demo = true;
        } else if (auto text = value(i, arg, "--text")) {
            options.text = std::move(*text);
        } else if (auto window = value(i, arg, "--window")) {
            if (window->empty()) usageError("option '--window' needs a path");
            // A lone "-" or an empty argument is too short for this test and is reported as an
            // unexpected argument instead.
            options.window = std::move(*window);
        } else if (arg.size() > 1 && arg[0] == '-') {
            usageError("unknown option '" + std::string(arg) + "'");
        } else {
            usageError("unexpected argument '" + std::string(arg) + "'");
        }
    }
    // Checked after the loop so that the order of the options makes no difference.
    if (options.demo && (options.pulsate || options.autoClose || options.text)) {
        usageError("'--demo' runs its own script; it only combines with '--window'");
    }
    return options;
}

// Ends the run with the status the window left. A window that ended before we closed it, or
// with a status other than 0, did not close normally.
int finish(StartupWindow& window, bool diedEarly) {
    const int status = window.close();
    if (!diedEarly && status == 0) return kExitOk;
    std::string how;
    // Statuses above 128 are read as 128 plus a signal number, so 137 is reported as signal 9. 128
    // itself counts as an ordinary exit status, and a negative value as unknown.
    if (status > 128) {
        how = "was ended by signal " + std::to_string(status - 128);
    } else if (status >= 0) {
        how = "exited with status " + std::to_string(status);
    } else {
        how = "ended with an unknown status";
    }
    printError(std::string(diedEarly ? "the window ended unexpectedly: it " : "the window ") + how);
    return kExitWindowDied;
}

// Waits `duration` while keeping the newest record on its way to the window.
bool keepShowing(StartupWindow& window, milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        if (window.flush() == ReportResult::WindowGone || !window.running()) return false;
        std::this_thread::sleep_for(milliseconds(20));
    }
    return true;
}

// The four sliding steps take 4 x 750 ms and the ten counted ones 10 x 350 ms, 6.5 seconds in all;
// kUsage promises about seven.
int runDemo(StartupWindow& window) {
    struct Step {
        std::uint64_t percent;  // of 100; unused while pulsating
        const char* text;
    };
    static constexpr Step kPulsating[] = {
        {0, "Starting up..."},
        {0, "Reading settings"},
        {0, "Checking game files"},
        {0, "Preparing the shader cache"},
    };
    static constexpr Step kSteps[] = {
        {10, "Loading textures"},     {20, "Loading textures"},  {30, "Loading sounds"},
        {40, "Loading music"},        {50, "Loading maps"},      {60, "Loading maps"},
        {70, "Loading characters"},   {80, "Building the world"}, {90, "Building the world"},
        {100, "Ready"},
    };
    for (const Step& step : kPulsating) {
        // A total of 0 stands for an unknown amount, which gives the sliding bar; the second loop
        // passes 100 and so shows a percentage.
        if (window.report(0, 0, step.text) == ReportResult::WindowGone) return finish(window, true);
        if (!keepShowing(window, milliseconds(750))) return finish(window, true);
    }
    for (const Step& step : kSteps) {
        if (window.report(step.percent, 100, step.text) == ReportResult::WindowGone) return finish(window, true);
        if (!keepShowing(window, milliseconds(350))) return finish(window, true);
    }
    return finish(window, false);
}

int runScript(StartupWindow& window, const Options& options) {
    ProgressScript script(options.pulsate, options.text.value_or(""));
    const auto show = [&] { return window.report(script.completed(), script.total(), script.text()); };
    // Reported before any input is read, so that --text and --pulsate take effect even while the
    // script feeding us is still silent.
    if (show() == ReportResult::WindowGone) return finish(window, true);

    LineBuffer buffer;
    bool inputOpen = true;
    while (inputOpen) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        // On a timeout `ready` is 0 and neither branch below runs; `lines` stays empty and control
        // drops to the flush and liveness check at the end of the loop.
        const int ready = ::poll(&p, 1, kIdlePollMs);
        std::vector<LineBuffer::Line> lines;
        if (ready > 0) {
            char chunk[4096];
            // Called for any event poll() reports, not just POLLIN: a hang-up without data then
            // shows as 0 bytes and an error as -1, both of which end the input. EINTR and EAGAIN
            // merely lead to another round.
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n > 0) {
                lines = buffer.append(std::string_view(chunk, static_cast<std::size_t>(n)));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                lines = buffer.finish();  // end of input (or an input we cannot read)
                // Clears the loop condition without leaving at once, so lines returned by finish()
                // are still applied and shown below.
                inputOpen = false;
            }
        } else if (ready < 0 && errno != EINTR) {
            lines = buffer.finish();
            inputOpen = false;
        }
        for (const LineBuffer::Line& line : lines) {
            // A cut-off line is still a status text; as anything else it was not a valid line.
            if (line.truncated && lumen::launcher::parseScriptLine(line.text).kind !=
                                      lumen::launcher::ScriptLine::Kind::Text) {
                continue;
            }
            // A line that apply() turns down causes no report, so ignored input sends nothing to
            // the window.
            if (!script.apply(line.text)) continue;
            if (show() == ReportResult::WindowGone) return finish(window, true);
            // Tested after show(), so the final state is reported before the window closes. Lines
            // left over from the same read are dropped.
            if (options.autoClose && script.complete()) return finish(window, false);
        }
        // Also runs in the last round, so a window that died just as the input ended gives exit
        // status 3 rather than passing for a normal close.
        if (window.flush() == ReportResult::WindowGone || !window.running()) return finish(window, true);
    }
    return finish(window, false);
}

}  // namespace

int main(int argc, char** argv) {
    // Comes first so that --help, --version and usage errors finish without a window ever being
    // started.
    const Options options = parseArguments(argc, argv);
    // Started with standard input closed, the input has ended before it began. /dev/null there
    // reads as exactly that, and it keeps descriptor 0 from being handed out again to something
    // this program opens later, which would then be read as the input.
    if (::fcntl(STDIN_FILENO, F_GETFD) < 0 && errno == EBADF) ::open("/dev/null", O_RDONLY);
    StartupOptions startupOptions;
    // Stays empty without --window, which leaves the search for the program to start().
    startupOptions.executable = options.window;
    // Declared outside the try block so that the window outlives it, while the handler covers
    // nothing but the start.
    std::optional<StartupWindow> window;
    try {
        window.emplace(StartupWindow::start(startupOptions));
    } catch (const StartupError& error) {
        printError(error.what());
        return kExitCannotStart;
    }
    return options.demo ? runDemo(*window) : runScript(*window, options);
}
