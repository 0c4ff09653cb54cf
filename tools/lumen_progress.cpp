// lumen-progress: shows the startup window for a shell script. Reads lines from standard input:
// a number 0-100 sets the percentage, "#text" sets the status text; end of input closes the window.
// Takes the command lines of other progress dialogs as they are, and never kills the command that
// writes its input but where they do (the user cancels, --timeout).
//   long_task | lumen-progress --text "Installing" --auto-close
//
// Sections of this file: Exit statuses; The command line (Options, parseArguments; the other
// dialogs' options are in dialog_options.cpp); The window's end (judgeWindow, finish); Feeding the
// window (the demo, the script on standard input); main.
#include "dialog_options.hpp"
#include "lumen_progress_help.hpp"  // kUsage, made from tools/manual/lumen-progress.txt
#include "progress_script.hpp"
#include "standard_output.hpp"

#include <lumen/launcher/startup_window.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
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

using lumen::progress::DialogOption;
using lumen::progress::LineBuffer;
using lumen::progress::OptionValue;
using lumen::progress::ProgressScript;
using lumen::launcher::ReportResult;
using lumen::launcher::StartupError;
using lumen::launcher::StartupOptions;
using lumen::launcher::StartupWindow;
using std::chrono::milliseconds;

// ---------------------------------------------------------------------------------------------
// Exit statuses
// ---------------------------------------------------------------------------------------------

constexpr int kExitOk = 0;
constexpr int kExitWindowFailed = 1;  // could not be started, exited with a failure or too early, or hung
constexpr int kExitUsage = 2;
constexpr int kExitWindowKilled = 3;  // ended by a signal from someone else
constexpr int kExitOutputFailed = 1;  // --help or --version could not write its text
constexpr int kExitCancelled = 1;     // the user closed the window, as other dialogs' Cancel
constexpr int kExitTimeout = 5;       // --timeout closed the window: zenity's status for it

// How often a quiet input still lets us retry a pending record and notice a window that died.
constexpr int kIdlePollMs = 100;

// ---------------------------------------------------------------------------------------------
// The command line: Options, parseArguments
// ---------------------------------------------------------------------------------------------

struct Options {
    bool pulsate = false;
    bool autoClose = false;
    bool demo = false;
    bool verbose = false;
    bool noCancel = false;  // closing the window only hides it
    bool autoKill = false;  // a cancel sends our parent SIGHUP first
    bool noMarkup = false;  // status texts shown as they stand, not read as markup
    std::optional<std::string> text;
    std::optional<std::uint64_t> percentage;
    std::optional<std::chrono::seconds> timeout;  // --timeout: the window closes after this long
    int killParent = 0;  // --kill-parent: the signal our parent gets when we exit (0: none)
    std::string window;
    std::vector<const DialogOption*> inert;  // other dialogs' options given, each once
};

void printError(const std::string& message) {
    const std::string line = "lumen-progress: " + message + "\n";
    std::fputs(line.c_str(), stderr);
}

void discardRestOfInput();

// A wrong command line: the message, then exit 2 once the input has ended. Exiting at once would
// kill the command writing our input with a broken pipe: in `wget -O app.jar URL 2>&1 | ... |
// lumen-progress --borders=15` an option we did not know left a half-written file behind.
[[noreturn]] void usageError(const std::string& message) {
    printError(message);
    std::fputs("Try 'lumen-progress --help' for more information.\n", stderr);
    discardRestOfInput();
    std::exit(kExitUsage);
}

// --help and --version: the text, then exit 0; or, when it could not be written, say why and exit 1.
[[noreturn]] void answer(std::string_view text) {
    if (const int error = lumen::manual::writeStandardOutput(text)) {
        printError(std::string("cannot write standard output: ") + std::strerror(error));
        std::exit(kExitOutputFailed);
    }
    std::exit(kExitOk);
}

// --timeout's N as zenity and yad read it (GLib's whole numbers: C notation, so 0x1E is 30 and 010
// is 8, within int's range). 0 and less mean no timeout, as there.
std::optional<std::chrono::seconds> timeoutOf(const std::string& text) {
    errno = 0;
    char* end = nullptr;
    const long seconds = std::strtol(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || errno == ERANGE || seconds > INT_MAX || seconds < INT_MIN) {
        usageError("option '--timeout' needs a whole number of seconds, not '" + text + "'");
    }
    if (seconds <= 0) return std::nullopt;
    return std::chrono::seconds(seconds);
}

// yad's --kill-parent value: a signal's name, with or without SIG (TERM, SIGUSR1), or its number;
// none is SIGTERM.
int signalOf(const std::string& text) {
    if (text.empty()) return SIGTERM;
    if (text.find_first_not_of("0123456789") == std::string::npos && text.size() <= 3) {
        const int number = std::atoi(text.c_str());
        if (number > 0 && number < NSIG) return number;
    } else {
        const std::string_view name = std::string_view(text).substr(text.rfind("SIG", 0) == 0 ? 3 : 0);
        for (int number = 1; number < NSIG; ++number) {
            const char* abbreviation = ::sigabbrev_np(number);
            if (abbreviation != nullptr && name == abbreviation) return number;
        }
    }
    usageError("option '--kill-parent' needs a signal such as TERM, SIGUSR1 or 9, not '" + text + "'");
}

Options parseArguments(int argc, char** argv) {
    Options options;
    // Where `arg` is the option `name`: its value as zenity and yad read it (see OptionValue), ""
    // when it has none. Nothing where `arg` is another option.
    const auto take = [&](int& i, std::string_view arg, std::string_view name,
                          OptionValue kind) -> std::optional<std::string> {
        if (arg.substr(0, name.size()) != name) return std::nullopt;
        if (arg.size() > name.size()) {
            if (arg[name.size()] != '=') return std::nullopt;
            if (kind == OptionValue::None) usageError("option '" + std::string(name) + "' takes no value");
            return std::string(arg.substr(name.size() + 1));
        }
        const bool next = i + 1 < argc;
        if (kind == OptionValue::Required) {
            if (!next) usageError("option '" + std::string(name) + "' needs a value");
            return std::string(argv[++i]);
        }
        if (kind == OptionValue::Optional && next && argv[i + 1][0] != '-') return std::string(argv[++i]);
        return std::string();
    };
    const auto flag = [&](int& i, std::string_view arg, std::string_view name) {
        return take(i, arg, name, OptionValue::None).has_value();
    };
    const auto value = [&](int& i, std::string_view arg, std::string_view name) {
        return take(i, arg, name, OptionValue::Required);
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            answer(kUsage);
        } else if (arg == "--version") {
            answer("lumen-progress " LUMEN_VERSION "\n");
        } else if (flag(i, arg, "--progress")) {
            // The dialog other commands are told to show; the only one this command has.
        } else if (flag(i, arg, "--pulsate")) {
            options.pulsate = true;
        } else if (flag(i, arg, "--auto-close")) {
            options.autoClose = true;
        } else if (flag(i, arg, "--demo")) {
            options.demo = true;
        } else if (flag(i, arg, "--verbose")) {
            options.verbose = true;
        } else if (flag(i, arg, "--no-cancel")) {
            options.noCancel = true;
        } else if (flag(i, arg, "--auto-kill")) {
            options.autoKill = true;
        } else if (flag(i, arg, "--no-markup")) {
            options.noMarkup = true;
        } else if (auto text = value(i, arg, "--text")) {
            options.text = std::move(*text);
        } else if (auto percentage = value(i, arg, "--percentage")) {
            const lumen::progress::ScriptLine line = lumen::progress::parseScriptLine(*percentage);
            if (line.kind != lumen::progress::ScriptLine::Kind::Percentage) {
                usageError("option '--percentage' needs a number such as 40 or 40%, not '" + *percentage + "'");
            }
            options.percentage = line.percentage;
        } else if (auto seconds = value(i, arg, "--timeout")) {
            options.timeout = timeoutOf(*seconds);
        } else if (auto parentSignal = take(i, arg, "--kill-parent", OptionValue::Optional)) {
            options.killParent = signalOf(*parentSignal);
        } else if (auto window = value(i, arg, "--window")) {
            if (window->empty()) usageError("option '--window' needs a path");
            options.window = std::move(*window);
        } else if (const DialogOption* inert = lumen::progress::findDialogOption(arg.substr(0, arg.find('=')))) {
            take(i, arg, inert->name, inert->value);
            if (std::find(options.inert.begin(), options.inert.end(), inert) == options.inert.end()) {
                options.inert.push_back(inert);
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            usageError("unknown option '" + std::string(arg) + "'");
        } else {
            usageError("unexpected argument '" + std::string(arg) + "'");
        }
    }
    if (options.demo &&
        (options.pulsate || options.autoClose || options.text || options.percentage || options.timeout)) {
        usageError("'--demo' runs its own script; it only combines with '--window'");
    }
    return options;
}

// ---------------------------------------------------------------------------------------------
// The window's end: judgeWindow, finish
// ---------------------------------------------------------------------------------------------

// "5 seconds", "1 second", "1500 ms".
std::string inWords(milliseconds wait) {
    const auto count = wait.count();
    if (count % 1000 != 0) return std::to_string(count) + " ms";
    return std::to_string(count / 1000) + (count == 1000 ? " second" : " seconds");
}

// The command's exit status for the window's, with a line of ours when the window failed (its
// own message, if it had one, is already on the standard error we share). `early`: the window
// ended before it was told to.
int judgeWindow(const StartupWindow& window, int status, bool early) {
    // Ended by close() itself: a SIGKILL of ours, not of someone else's, so no signal is named.
    // A window that was still working is waited for up to the bound; the message says which wait
    // ran out.
    using lumen::launcher::TimeoutReason;
    switch (window.timeoutReason()) {
    case TimeoutReason::NoProgress:
        printError("the window made no progress for " + inWords(window.closeTimeout()) +
                   " after its input ended and was ended");
        return kExitWindowFailed;
    case TimeoutReason::Limit:
        printError("the window did not close within " + inWords(window.closeLimit()) + " and was ended");
        return kExitWindowFailed;
    case TimeoutReason::Clock:
        printError("the window did not close within " + inWords(window.closeTimeout()) + " and was ended");
        return kExitWindowFailed;
    case TimeoutReason::None:
        break;
    }
    if (status == 0 && !early) return kExitOk;
    if (status > 128) {
        const char* name = ::sigabbrev_np(status - 128);
        printError("the window was ended by signal " + std::to_string(status - 128) +
                   (name != nullptr ? std::string(" (SIG") + name + ")" : std::string()));
        return kExitWindowKilled;
    }
    if (status < 0) {
        printError("the window ended with an exit status that could not be learned");
    } else if (status == 0) {
        printError("the window failed: it exited before the input ended");
    } else {
        printError("the window failed: it exited with status " + std::to_string(status));
    }
    return kExitWindowFailed;
}

int finish(StartupWindow& window, bool early) {
    const int status = window.close();
    return judgeWindow(window, status, early);
}

// The process that started us, as it was then: --auto-kill signals it and no other. Once it has
// died we belong to init or a subreaper, which a cancel must never hang up.
pid_t gParent = -1;

// True when the user has asked to close the window (never with --no-cancel, where closing only
// hides it). The cancel then ends everything as other dialogs' Cancel does: --auto-kill hangs up
// our parent first (the script that piped into us), the window is closed, and the caller stops
// reading, so the command writing our input meets a closed pipe.
bool cancelled(StartupWindow& window, const Options& options) {
    if (options.noCancel || !window.closeRequested()) return false;
    if (options.autoKill && gParent > 1 && ::getppid() == gParent) ::kill(gParent, SIGHUP);
    window.close();  // the window exits as it always does once its channel ends
    return true;
}

// ---------------------------------------------------------------------------------------------
// Feeding the window: the demo, the script on standard input
// ---------------------------------------------------------------------------------------------

// Waits `duration` while keeping the newest record on its way to the window.
enum class Shown { Fully, WindowGone, Cancelled };

bool keepShowing(StartupWindow& window, const Options& options, milliseconds duration, Shown& how) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        if (cancelled(window, options)) {
            how = Shown::Cancelled;
            return false;
        }
        if (window.flush() == ReportResult::WindowGone || !window.running()) {
            how = Shown::WindowGone;
            return false;
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    return true;
}

int runDemo(StartupWindow& window, const Options& options) {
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
    Shown how = Shown::Fully;
    const auto stopped = [&] { return how == Shown::Cancelled ? kExitCancelled : finish(window, true); };
    for (const Step& step : kPulsating) {
        if (window.report(0, 0, step.text) == ReportResult::WindowGone) return finish(window, true);
        if (!keepShowing(window, options, milliseconds(750), how)) return stopped();
    }
    for (const Step& step : kSteps) {
        if (window.report(step.percent, 100, step.text) == ReportResult::WindowGone) return finish(window, true);
        if (!keepShowing(window, options, milliseconds(350), how)) return stopped();
    }
    return finish(window, false);
}

// How long a quiet input may keep us waiting with `deadline` ahead: kIdlePollMs at most.
int pollWait(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<milliseconds::rep>(left.count(), 0, kIdlePollMs));
}

// Shows the input in the window until the input ends (and sets `inputEnded`), the window ends,
// --auto-close closes it at 100, or the user cancels or --timeout ends it (and sets `stopReading`).
int runScript(StartupWindow& window, const Options& options, bool& inputEnded, bool& stopReading) {
    ProgressScript script(options.pulsate, options.text.value_or(""), options.percentage.value_or(0),
                          options.noMarkup ? lumen::progress::Markup::Plain : lumen::progress::Markup::Read);
    const auto show = [&] { return window.report(script.completed(), script.total(), script.text()); };
    if (show() == ReportResult::WindowGone) return finish(window, true);

    // --timeout: the window closes then, whatever the input says, and as zenity and yad do we stop
    // reading: a command still writing meets a closed pipe (`yes | lumen-progress --timeout=5`
    // would otherwise never end).
    const auto deadline = options.timeout ? std::chrono::steady_clock::now() + *options.timeout
                                          : std::chrono::steady_clock::time_point::max();
    LineBuffer buffer;
    while (!inputEnded) {
        if (std::chrono::steady_clock::now() >= deadline) {
            stopReading = true;
            const int status = finish(window, false);
            return status == kExitOk ? kExitTimeout : status;
        }
        // A close request wakes us at once, however quiet the input is.
        pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {window.closeRequestDescriptor(), POLLIN, 0}};
        const int ready = ::poll(p, options.noCancel ? 1 : 2, pollWait(deadline));
        if (cancelled(window, options)) {
            stopReading = true;
            return kExitCancelled;
        }
        std::vector<LineBuffer::Line> lines;
        if (ready > 0 && p[0].revents != 0) {
            char chunk[4096];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n > 0) {
                lines = buffer.append(std::string_view(chunk, static_cast<std::size_t>(n)));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                lines = buffer.finish();  // end of input (or an input we cannot read)
                inputEnded = true;
            }
        } else if (ready < 0 && errno != EINTR) {
            lines = buffer.finish();
            inputEnded = true;
        }
        for (const LineBuffer::Line& line : lines) {
            // A cut-off line is still a status text; as anything else it was not a valid line.
            if (line.truncated && lumen::progress::parseScriptLine(line.text).kind !=
                                      lumen::progress::ScriptLine::Kind::Text) {
                continue;
            }
            if (!script.apply(line.text)) continue;
            if (show() == ReportResult::WindowGone) return finish(window, true);
            if (options.autoClose && script.complete()) return finish(window, false);
        }
        if (window.flush() == ReportResult::WindowGone || !window.running()) return finish(window, !inputEnded);
    }
    return finish(window, false);
}

// The command writing our input must not die of a broken pipe because the window ended first: read
// what it still writes and throw it away until it is done. A terminal has no such command.
void discardRestOfInput() {
    if (::isatty(STDIN_FILENO)) return;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (n > 0 || (n < 0 && errno == EINTR)) continue;
        if (n < 0 && errno == EAGAIN) {  // a non-blocking pipe, shared with the writer
            pollfd p{STDIN_FILENO, POLLIN, 0};
            ::poll(&p, 1, -1);
            continue;
        }
        return;  // the end, or an input that cannot be read
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// main
// ---------------------------------------------------------------------------------------------

int main(int argc, char** argv) {
    const Options options = parseArguments(argc, argv);
    if (options.verbose) {
        for (const DialogOption* inert : options.inert) {
            printError(std::string(inert->name) + " has no effect: " + std::string(inert->why));
        }
    }
    // Started with standard input closed, the input has ended before it began. /dev/null there
    // reads as exactly that, and it keeps descriptor 0 from being handed out again to something
    // this program opens later, which would then be read as the input.
    if (::fcntl(STDIN_FILENO, F_GETFD) < 0 && errno == EBADF) ::open("/dev/null", O_RDONLY);
    gParent = ::getppid();
    StartupOptions startupOptions;
    startupOptions.executable = options.window;
    startupOptions.reportCloseRequests = !options.noCancel;
    bool inputEnded = false;
    bool stopReading = false;  // cancelled: the writer must meet a closed pipe, as with other dialogs
    int status = kExitOk;
    try {
        StartupWindow window = StartupWindow::start(startupOptions);
        status = options.demo ? runDemo(window, options) : runScript(window, options, inputEnded, stopReading);
    } catch (const StartupError& error) {
        printError(error.what());
        status = kExitWindowFailed;
    }
    // The demo ignores its input; everywhere else the input is read to its end.
    if (!options.demo && !inputEnded && !stopReading) discardRestOfInput();
    // yad's --kill-parent: the script that started us gets the signal once we are done, however we
    // ended; never anyone who took it over once it had died.
    if (options.killParent != 0 && gParent > 1 && ::getppid() == gParent) ::kill(gParent, options.killParent);
    return status;
}
