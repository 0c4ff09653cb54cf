// Starts the startup window as a child process and keeps it informed: progress records go over a
// sequenced-packet socket that the window reads as its descriptor 3. Sending never blocks and never
// raises SIGPIPE; when the window lags behind, only the newest record is kept and delivered later
// (by the next report, flush or close). Not thread-safe: use one StartupWindow from one thread.
//   auto w = StartupWindow::start({}); w.report(1, 4, "Loading maps"); int status = w.close();
#pragma once

#include <lumen/launcher/progress_record.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace lumen::launcher {

using lumen::ProgressMessage;  // the record (<lumen/launcher/progress_record.h>)

// The window could not be started; what() names the executable and the reason (or, when none
// was given and none was found, every place looked in).
class StartupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The presentation start() chooses for the window: SDL's software renderer, which writes the
// window's pixels straight into an X11 window (shared memory where the server offers it), instead
// of SDL's default, a GL renderer that without a GPU starts Mesa's software rasteriser only to
// copy a picture drawn in software already (a quarter of a second, 80 MB and most of the CPU of
// a sliding bar). SDL has no software path on Wayland; there the window takes "software" first as
// its cue to present through shared-memory buffers of its own, again without GL. Framebuffer
// acceleration off keeps the software renderer from drawing into a GL texture of its own.
// start() adds each variable the environment does not set already, and none
// when it (or StartupOptions::environment) sets SDL_RENDER_DRIVER: that caller has chosen.
struct PresentationVariable {
    const char* name;
    const char* value;
};
inline constexpr PresentationVariable kWindowPresentation[] = {
    {"SDL_RENDER_DRIVER", "software,opengl,opengles2"},
    {"SDL_FRAMEBUFFER_ACCELERATION", "0"},
};

struct StartupOptions {
    // The window executable. Empty: defaultExecutable(), i.e. "lumen-startup" in the directory of
    // the running program (where the build and the installation put it), else the first one on
    // PATH (where an installation's bin/ offers it to programs built against it).
    std::filesystem::path executable;
    // Sets MARLIN_PORT_BACKGROUND_TEST=1 for the window: it runs as usual but is never shown.
    bool backgroundTest = false;
    // Variables added to (or replacing those of) the environment the window inherits, e.g. DISPLAY.
    // Setting SDL_RENDER_DRIVER here (even to "", SDL's default) keeps kWindowPresentation out.
    // A name must be non-empty and hold neither '=' nor a NUL byte, and a value no NUL byte:
    // start() refuses anything else (the window would get "A=B=C" for the name "A=B").
    std::vector<std::pair<std::string, std::string>> environment;
    // Asks the window to report each close request (its close button, the window menu) back over
    // the channel (LUMEN_STARTUP_REPORT_CLOSE=1 in its environment); learn of them with
    // closeRequested(). The window still only hides: what a request means is the caller's to
    // decide, usually to stop and close(). Off, an inherited LUMEN_STARTUP_REPORT_CLOSE is
    // removed, so the window keeps its channel one-way (unless `environment` sets the variable).
    bool reportCloseRequests = false;
    // How long close() lets the window go without progress once the channel has ended before it
    // ends it (SIGKILL to the window's process group). A window whose processes still run, or wait
    // to run, is slow to close rather than hung, and is waited for up to closeLimit; see close().
    // milliseconds::max() waits as long as it takes, progress or not.
    std::chrono::milliseconds closeTimeout{5000};
    // The longest close() waits for a window that keeps making progress (one caught in a loop
    // would hold its caller forever). The bound is the larger of closeLimit and closeTimeout: a
    // closeTimeout above it is never cut short, and milliseconds::max() in either removes the
    // bound. A minute: the window's exit takes one pass of its loop and its teardown, some tens of
    // milliseconds of processor time, which even with dozens of jobs sharing each processor comes
    // to seconds; a minute is well beyond that and still ends a runaway window.
    std::chrono::milliseconds closeLimit{60000};
};

// Why close() ended the window (StartupWindow::timeoutReason()).
enum class TimeoutReason {
    None,        // close() did not end it: the window exited, or was ended by someone else
    NoProgress,  // no process of its group made progress for closeTimeout
    Limit,       // it was still making progress when closeLimit had passed
    Clock,       // /proc did not show its progress (see close()), and closeTimeout passed
};

// What became of a record handed to report() or of the pending one in flush().
enum class ReportResult {
    Sent,        // the window has it (or will read it: it is in the socket)
    Pending,     // the socket is full; kept as the newest record and sent by a later call
    WindowGone,  // the window has ended or the channel is closed; nothing more can be sent
};

class StartupWindow {
public:
    // Starts the window with the child end of a new socket pair as its descriptor 3, /dev/null
    // as its standard input, this process's standard output and error, and no other descriptor,
    // in a process group of its own (see close()). This process's end is close-on-exec and never
    // one of the descriptors 0-2, even when those were closed. Two free descriptors are all it
    // needs: with 0-2 open, a limit of five open files (ulimit -n 5) is enough.
    // Throws StartupError, before anything is started, when options.environment holds a name or
    // value start() refuses, or the executable is missing, not a regular file or not executable
    // (with no executable given: when defaultExecutable() finds none); and when the socket or the
    // process cannot be made (the message says so when the limit of open files is the cause).
    static StartupWindow start(const StartupOptions& options = {});

    // The first regular, executable file named "lumen-startup" beside the running program (found
    // through /proc/self/exe), then in each directory of PATH in order, searched as execvp does
    // (an empty entry is the current directory; PATH unset searches /bin:/usr/bin); directories
    // and files without execute permission of that name are passed over. Throws StartupError
    // naming every place tried, in order, when there is none.
    static std::filesystem::path defaultExecutable();

    StartupWindow(StartupWindow&& other) noexcept;
    StartupWindow& operator=(StartupWindow&& other) noexcept;
    StartupWindow(const StartupWindow&) = delete;
    StartupWindow& operator=(const StartupWindow&) = delete;
    // Closes the channel and gives the window up to a second to exit before killing it; never throws.
    // In a process forked from the one that called start(), only closes this copy's descriptor.
    ~StartupWindow();

    // Shows `completed` of `total` (total 0: unknown, the bar slides) and the status text, given as
    // UTF-8 (converted to ISO 8859-1 as latin1.hpp says: other characters folded to a near text
    // such as "L" for U+0141 or "..." for the ellipsis, or else shown as '?'; cut to 256 bytes).
    // Replaces any pending record: the newest state is what matters.
    ReportResult report(std::uint64_t completed, std::uint64_t total, std::string_view utf8Text);
    // Sends a prepared record as it stands (for callers that build records themselves).
    ReportResult send(const ProgressMessage& record);

    // Tries again to send the pending record, waiting at most `wait` for room in the socket
    // (milliseconds::max(): until there is room or the window is gone). Sent when nothing is
    // pending any more.
    ReportResult flush(std::chrono::milliseconds wait = std::chrono::milliseconds(0));
    // True while a record waits for room in the socket.
    bool pending() const noexcept { return hasPending_; }

    // True when the window has reported a close request since the last call (only a window
    // started with StartupOptions::reportCloseRequests reports them; several requests between two
    // calls count as one). Never blocks; false once the channel is closed.
    bool closeRequested();
    // The descriptor to wait on for a close request: readable (POLLIN) when one has arrived, and
    // also once the window has ended (then running() turns false). Only wait on it; reading and
    // writing belong to this object. -1 after close().
    //   pollfd p{w.closeRequestDescriptor(), POLLIN, 0}; poll(&p, 1, -1); if (w.closeRequested()) ...
    int closeRequestDescriptor() const noexcept { return channel_; }

    // False once the window process has ended (it is reaped then; close() still reports its status).
    bool running();
    pid_t pid() const noexcept { return pid_; }

    // Delivers the pending record if the window takes it within a second, shuts the channel down
    // and closes it (the window sees its end even while a process forked from this one still
    // holds a copy of the descriptor), and waits for the window to exit. It ends the window, with
    // every process it started, once no process of the window's process group has made progress
    // for closeTimeout, or once closeLimit() has passed whatever its progress. A process makes
    // progress while it is runnable (state R, even when a loaded machine gives it no processor),
    // waits for the disk (D), or its processor time grows; a stopped process, or one asleep
    // without using the processor, makes none. The group counts, not only the window: a wrapper
    // script waits while its child, the real window, works. Progress is read from /proc every
    // 100 ms; where /proc does not show it, the wait is closeTimeout from the end of the channel.
    // Ending means SIGKILL to the window's whole process group, so a window program that runs the
    // real window as its child does not leave that child behind. Returns the window's exit
    // status: 0-255 when it exited, 128 + N when signal N ended it, -1 when it could not be
    // learned (SIGCHLD ignored by this process). Later calls return the same value; timedOut()
    // tells whether close() ended it.
    // In a process forked after start(), the inherited copy only closes its descriptor: it sends
    // nothing, leaves the channel open for the starting process and neither waits for nor kills
    // the window; it returns -1 (or the status already learned before the fork).
    int close();
    // True once close() has ended the window, for lack of progress or at closeLimit() (close()
    // then returns 128 + SIGKILL, or -1); false when the window exited, or was ended by anyone
    // else, by itself. Tells a hung window from one killed by someone else, which give the same
    // status. timeoutReason() tells which wait ran out.
    bool timedOut() const noexcept { return timedOut_; }
    TimeoutReason timeoutReason() const noexcept { return timedOut_ ? timeoutReason_ : TimeoutReason::None; }
    std::chrono::milliseconds closeTimeout() const noexcept { return closeTimeout_; }
    // The bound close() applies: the larger of the options' closeLimit and closeTimeout.
    std::chrono::milliseconds closeLimit() const noexcept { return closeLimit_; }

private:
    StartupWindow(int channel, pid_t pid, pid_t owner, std::chrono::milliseconds closeTimeout,
                  std::chrono::milliseconds closeLimit) noexcept
        : channel_(channel), pid_(pid), owner_(owner), closeTimeout_(closeTimeout), closeLimit_(closeLimit) {}
    bool startedHere() const noexcept;
    bool reap(bool block);
    TimeoutReason awaitExit();
    void endWindow() noexcept;
    void closeChannel() noexcept;
    void release() noexcept;

    int channel_ = -1;   // our end of the socket pair, -1 once closed
    pid_t pid_ = -1;     // the window and its process group, -1 once reaped
    pid_t owner_ = -1;   // the process that called start(); copies inherited through fork are not it
    int status_ = -1;    // exit status once reaped
    bool reaped_ = false;
    bool exited_ = false;    // the window ended through exit(), not through a signal
    bool timedOut_ = false;  // close() ended it for lack of progress or at the bound
    TimeoutReason timeoutReason_ = TimeoutReason::None;  // which, while timedOut_
    bool gone_ = false;  // a send found the window's end closed
    std::chrono::milliseconds closeTimeout_{5000};
    std::chrono::milliseconds closeLimit_{60000};
    ProgressMessage pendingRecord_{};
    bool hasPending_ = false;
};

}  // namespace lumen::launcher
