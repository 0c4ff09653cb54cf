// StartupWindow: starts the startup window as a child with its end of the channel on
// descriptor 3, feeds it records, and ends it. Sections of this file (search for "[SECTION]"):
//   Terms and errors: the waits, the channel's lowest descriptors, the messages start() throws
//   Checks before spawning: the options' environment and the executable
//   Time and exit statuses: deadlineAfter, decodeStatus
//   Descriptors for the child: FdGuard, SpawnSetup
//   Finding the window program: findWindow, defaultExecutable
//   Starting the window: start
//   Moving and ending: the move, release, endWindow, closeChannel, reap
//   Reporting and closing: report, send, flush, closeRequested, close, awaitExit

#include <lumen/launcher/startup_window.hpp>

#include <lumen/launcher/progress_report.hpp>

#include "group_progress.hpp"
#include "window_lookup.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace lumen::launcher {

namespace {

// [SECTION] Terms and errors: the waits, the channel's lowest descriptors, the messages start() throws

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// After the launcher's end is closed the window needs one pass of its loop (at most 40 ms) and
// its SDL teardown; a second is plenty for a destructor that must not hold the application up.
constexpr milliseconds kDestructorWait{1000};
constexpr milliseconds kCloseFlushWait{1000};
// How often close() looks at the progress of a window that is slow to exit: often enough that a
// window is judged on what it did up to a tenth of a second ago, seldom enough that reading /proc
// costs next to nothing. Between looks close() reaps as soon as the window has exited.
constexpr milliseconds kProgressInterval{100};
// The lowest numbers our end of the channel and the window's end may have (see start()).
constexpr int kLowestOurs = STDERR_FILENO + 1;
constexpr int kLowestHanded = LUMEN_PROGRESS_CHANNEL_FD + 1;

std::string errnoText(int error) { return std::strerror(error); }

[[noreturn]] void fail(const std::filesystem::path& executable, const std::string& reason) {
    throw StartupError("Cannot start the startup window " + executable.string() + ": " + reason);
}

// A failed socketpair or F_DUPFD. EMFILE, and EINVAL from F_DUPFD (asked for a number at or above
// the limit), mean the limit of open files leaves no room for the channel: say that in words, as
// "fcntl: Invalid argument" does not.
[[noreturn]] void failForDescriptors(const std::filesystem::path& executable, const char* call, int error) {
    const std::string detail = std::string(call) + ": " + errnoText(error);
    if (error != EMFILE && error != EINVAL) fail(executable, detail);
    std::string reason = "no descriptors left for the channel (" + detail +
                         "): it needs two, one numbered 3 or above and one 4 or above";
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        reason += ", and this process may have only " + std::to_string(limit.rlim_cur) + " files open (ulimit -n)";
    }
    fail(executable, reason);
}

// [SECTION] Checks before spawning: the options' environment and the executable

// A name or value as it stands in a message, with a NUL byte shown as "\0".
std::string shown(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) out += c == '\0' ? std::string("\\0") : std::string(1, c);
    return out + "\"";
}

// The environment is a list of "NAME=VALUE" strings: a name with '=' in it would come out as
// another name with another value ("A=B" and "C" as "A=B=C", which is A set to "B=C"), an empty
// name as an entry no program can look up, and a NUL byte would cut the entry short. Refused
// before anything is looked up or started.
void checkEnvironment(const StartupOptions& options) {
    for (const auto& [name, value] : options.environment) {
        std::string problem;
        if (name.empty()) {
            problem = "an environment variable with an empty name (value " + shown(value) + ")";
        } else if (name.find('=') != std::string::npos) {
            problem = "the environment variable name " + shown(name) + " contains '='";
        } else if (name.find('\0') != std::string::npos) {
            problem = "the environment variable name " + shown(name) + " contains a NUL byte";
        } else if (value.find('\0') != std::string::npos) {
            problem = "the value of the environment variable " + name + " contains a NUL byte";
        }
        if (!problem.empty()) throw StartupError("Cannot start the startup window: " + problem);
    }
}

// Checked before spawning: posix_spawn may only report a failed exec through the child's exit
// status 127, long after start() has returned.
void checkExecutable(const std::filesystem::path& executable) {
    struct stat info {};
    if (::stat(executable.c_str(), &info) != 0) fail(executable, errnoText(errno));
    if (S_ISDIR(info.st_mode)) fail(executable, errnoText(EISDIR));
    if (!S_ISREG(info.st_mode)) fail(executable, "not a regular file");
    if (::access(executable.c_str(), X_OK) != 0) fail(executable, errnoText(errno));
}

std::vector<std::string> childEnvironment(const StartupOptions& options) {
    std::vector<std::pair<std::string, std::string>> overrides = options.environment;
    if (options.backgroundTest) overrides.emplace_back(LUMEN_BACKGROUND_TEST_VARIABLE, "1");
    const auto overridden = [&](const char* name) {
        return std::any_of(overrides.begin(), overrides.end(), [&](const auto& kv) { return kv.first == name; });
    };
    const auto chosen = [&](const char* name) { return std::getenv(name) != nullptr || overridden(name); };
    // A window that reports close requests to a launcher that never reads them is harmless, but
    // a caller that did not ask must get the window's one-way channel, whatever the environment
    // it was started in asked of an earlier window.
    bool dropReportClose = false;
    if (options.reportCloseRequests) {
        overrides.emplace_back(LUMEN_REPORT_CLOSE_VARIABLE, LUMEN_REPORT_CLOSE_VALUE);
    } else {
        dropReportClose = !overridden(LUMEN_REPORT_CLOSE_VARIABLE);
    }
    if (!chosen("SDL_RENDER_DRIVER")) {
        for (const PresentationVariable& variable : kWindowPresentation) {
            if (!chosen(variable.name)) overrides.emplace_back(variable.name, variable.value);
        }
    }
    std::vector<std::string> env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        const bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                          [&](const auto& kv) { return kv.first == name; });
        const bool dropped = dropReportClose && name == LUMEN_REPORT_CLOSE_VARIABLE;
        if (!replaced && !dropped) env.emplace_back(text);
    }
    // The last override of a name wins, as with repeated setenv calls.
    for (std::size_t i = 0; i < overrides.size(); ++i) {
        const bool overriddenLater =
            std::any_of(overrides.begin() + static_cast<std::ptrdiff_t>(i) + 1, overrides.end(),
                        [&](const auto& kv) { return kv.first == overrides[i].first; });
        if (!overriddenLater) env.push_back(overrides[i].first + "=" + overrides[i].second);
    }
    return env;
}

// [SECTION] Time and exit statuses: deadlineAfter, decodeStatus

// The moment `wait` from now. now + wait counts in the clock's nanoseconds, and a wait meant as
// "forever" (milliseconds::max(), about 292 million years) overflows that conversion: the deadline
// would land in the past and close() would kill the window at once. Such a wait ends at the
// clock's last moment instead; a negative wait ends now.
Clock::time_point deadlineAfter(milliseconds wait) noexcept {
    const Clock::time_point now = Clock::now();
    if (wait <= milliseconds::zero()) return now;
    const auto room = std::chrono::duration_cast<milliseconds>(Clock::time_point::max() - now);
    return wait < room ? now + wait : Clock::time_point::max();
}

int decodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Our end of the channel must not be 0-2: an application started with standard input, output or
// error closed gets those numbers back from socketpair, and its own reads and writes on 0-2 would
// go into the channel (lumen-progress, started with its input closed, would read its own channel
// as its input and never end). The window's end is copied onto 3 in the child after /dev/null is
// opened onto 0, so it must be neither 0 (overwritten first) nor 3 (a copy onto itself would keep
// close-on-exec), nor 1 or 2 (the window's standard output or error would stay the channel).
bool fitsOurs(int fd) noexcept { return fd >= kLowestOurs; }
bool fitsHanded(int fd) noexcept { return fd >= kLowestHanded; }
int misfits(int ours, int handed) noexcept { return (fitsOurs(ours) ? 0 : 1) + (fitsHanded(handed) ? 0 : 1); }

// [SECTION] Descriptors for the child: FdGuard, SpawnSetup

// Owns a descriptor until released; closes it on every early exit of start().
class FdGuard {
public:
    explicit FdGuard(int fd) noexcept : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const noexcept { return fd_; }
    int release() noexcept { return std::exchange(fd_, -1); }

private:
    int fd_;
};

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
};

}  // namespace

// [SECTION] Finding the window program: findWindow, defaultExecutable

namespace detail {

namespace {

// Only what execvp would run counts: a symbolic link to the window (the installed bin/ holds one)
// is followed, and a directory or a file we may not execute is passed over.
bool isExecutableFile(const std::filesystem::path& candidate) {
    struct stat info {};
    return ::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0;
}

}  // namespace

std::filesystem::path findWindow(const std::filesystem::path& programDirectory, const char* searchPath,
                                 const std::string& programDirectoryError) {
    std::vector<std::filesystem::path> tried;
    const auto tryIn = [&](const std::filesystem::path& directory) {
        tried.push_back(directory / kWindowName);
        return isExecutableFile(tried.back());
    };
    if (!programDirectory.empty() && tryIn(programDirectory)) return tried.back();
    // glibc's execvp searches its configured default, "/bin:/usr/bin", when PATH is unset; an
    // empty entry (leading, trailing or "::") is the current directory.
    const std::string_view path = searchPath != nullptr ? searchPath : "/bin:/usr/bin";
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        const std::string_view entry = path.substr(start, end - start);
        if (tryIn(entry.empty() ? std::filesystem::path(".") : std::filesystem::path(entry))) return tried.back();
        if (end == path.size()) break;
        start = end + 1;
    }
    std::string message = std::string("Cannot start the startup window: ") + kWindowName + " not found; tried ";
    for (std::size_t i = 0; i < tried.size(); ++i) message += (i == 0 ? "" : ", ") + tried[i].string();
    if (!programDirectoryError.empty()) message += " (not beside this program: " + programDirectoryError + ")";
    throw StartupError(message);
}

}  // namespace detail

std::filesystem::path StartupWindow::defaultExecutable() {
    // An application installed with the window finds it beside itself, wherever the tree was
    // moved; any other program (one built against an installed tree) finds it on PATH, where the
    // installation's bin/ puts it.
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return detail::findWindow(error ? std::filesystem::path() : self.parent_path(), std::getenv("PATH"),
                              error ? "/proc/self/exe: " + error.message() : std::string());
}

// [SECTION] Starting the window: start

StartupWindow StartupWindow::start(const StartupOptions& options) {
    checkEnvironment(options);
    const std::filesystem::path executable =
        options.executable.empty() ? defaultExecutable() : options.executable;
    checkExecutable(executable);

    int pair[2];
    // Sequenced packets: each record arrives whole (a stream could split it), and closing our end
    // gives the window its end of channel (a datagram pair would not).
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        failForDescriptors(executable, "socketpair", errno);
    }
    FdGuard first(pair[0]);
    FdGuard second(pair[1]);
    // Where an end sits where it must not (fitsOurs, fitsHanded), a close-on-exec copy is made at
    // the lowest number that fits, and the end itself is closed on return. The two ends are
    // alike, so either may be ours: socketpair gives the two lowest free numbers, which are 3 and
    // 4 in an application with 0-2 open and fit as they are; with standard input closed they are
    // 0 and 3, and taking 3 as ours leaves one copy to make, of 0 onto 4. Asking for no higher
    // number than needed keeps the launcher working under a low limit of open files (ulimit -n 5
    // is enough), where a copy asked for at 10 or above would fail.
    const bool swapped = misfits(pair[1], pair[0]) < misfits(pair[0], pair[1]);
    FdGuard& madeOurs = swapped ? second : first;
    FdGuard& madeHanded = swapped ? first : second;
    FdGuard ours(fitsOurs(madeOurs.get()) ? madeOurs.release()
                                          : ::fcntl(madeOurs.get(), F_DUPFD_CLOEXEC, kLowestOurs));
    if (ours.get() < 0) failForDescriptors(executable, "fcntl", errno);
    FdGuard handed(fitsHanded(madeHanded.get()) ? madeHanded.release()
                                                : ::fcntl(madeHanded.get(), F_DUPFD_CLOEXEC, kLowestHanded));
    if (handed.get() < 0) failForDescriptors(executable, "fcntl", errno);

    SpawnSetup setup;
    int rc = posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&setup.actions, handed.get(), LUMEN_PROGRESS_CHANNEL_FD);
    // Whatever else this process has open (with or without close-on-exec) stays out of the window.
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&setup.actions, LUMEN_PROGRESS_CHANNEL_FD + 1);
    // The window starts with default signal handling and nothing blocked, whatever the launcher
    // ignores or blocks (an ignored SIGPIPE or SIGINT would otherwise be inherited).
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    if (rc == 0) rc = posix_spawnattr_setsigdefault(&setup.attributes, &all);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&setup.attributes, &none);
    // A process group of its own, whose number is the window's process ID: what the window
    // starts stays in it (a wrapper script's real window, for one), and close() ends the whole
    // group when the window does not exit in time. It also takes the window out of the
    // launcher's group, so the terminal's signals (Ctrl-C, Ctrl-Z, Ctrl-\) reach only the
    // launcher: a launcher that handles SIGINT decides itself what becomes of the window, and one
    // that dies of it closes its end of the channel, which ends the window all the same.
    if (rc == 0) rc = posix_spawnattr_setpgroup(&setup.attributes, 0);
    if (rc == 0) {
        rc = posix_spawnattr_setflags(
            &setup.attributes,
            static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP));
    }
    if (rc != 0) fail(executable, "posix_spawn setup: " + errnoText(rc));

    std::string program = executable.string();
    std::vector<char*> argv = {program.data(), nullptr};
    std::vector<std::string> env = childEnvironment(options);
    std::vector<char*> envp;
    envp.reserve(env.size() + 1);
    for (std::string& entry : env) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    rc = posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (rc != 0) fail(executable, errnoText(rc));
    return StartupWindow(ours.release(), pid, ::getpid(), options.closeTimeout,
                         std::max(options.closeLimit, options.closeTimeout));
}

// [SECTION] Moving and ending: the move, release, endWindow, closeChannel, reap

StartupWindow::StartupWindow(StartupWindow&& other) noexcept
    : channel_(std::exchange(other.channel_, -1)),
      pid_(std::exchange(other.pid_, -1)),
      owner_(other.owner_),
      status_(other.status_),
      reaped_(other.reaped_),
      exited_(other.exited_),
      timedOut_(other.timedOut_),
      timeoutReason_(other.timeoutReason_),
      gone_(other.gone_),
      closeTimeout_(other.closeTimeout_),
      closeLimit_(other.closeLimit_),
      pendingRecord_(other.pendingRecord_),
      hasPending_(std::exchange(other.hasPending_, false)) {}

StartupWindow& StartupWindow::operator=(StartupWindow&& other) noexcept {
    if (this != &other) {
        release();
        channel_ = std::exchange(other.channel_, -1);
        pid_ = std::exchange(other.pid_, -1);
        owner_ = other.owner_;
        status_ = other.status_;
        reaped_ = other.reaped_;
        exited_ = other.exited_;
        timedOut_ = other.timedOut_;
        timeoutReason_ = other.timeoutReason_;
        gone_ = other.gone_;
        closeTimeout_ = other.closeTimeout_;
        closeLimit_ = other.closeLimit_;
        pendingRecord_ = other.pendingRecord_;
        hasPending_ = std::exchange(other.hasPending_, false);
    }
    return *this;
}

StartupWindow::~StartupWindow() { release(); }

bool StartupWindow::startedHere() const noexcept { return owner_ == ::getpid(); }

void StartupWindow::release() noexcept {
    closeChannel();
    // A copy inherited through fork (its destructor runs in the child): the window belongs to the
    // process that started it, which still reports to it; it is not ours to wait for or kill.
    if (!startedHere()) pid_ = -1;
    if (pid_ > 0) {
        const auto deadline = deadlineAfter(kDestructorWait);
        while (!reap(false) && Clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(5));
        }
        endWindow();
    }
}

void StartupWindow::endWindow() noexcept {
    if (pid_ <= 0) return;
    // The whole group: a window program that runs the real window as its child (a shell script
    // that does not exec) would otherwise leave that child running, with our standard output and
    // error. Sent before the window is reaped: until then its process ID, which is its group's
    // number, cannot be taken by another process, so the signal cannot reach a stranger's group.
    // The window itself is sent one too, in case it left its group: reap(true) must not wait for
    // a process that nothing has ended.
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    reap(true);
    // It may have exited by itself just before the signal; then it did close in time after all.
    timedOut_ = !exited_;
}

void StartupWindow::closeChannel() noexcept {
    if (channel_ >= 0) {
        // The window sees the end of the channel only once every copy of our end is closed, and a
        // process forked after start() holds one (close-on-exec helps only at exec): a worker that
        // outlives close() would keep the window up until the timeout killed it. Shutting the
        // socket down ends the channel for every copy; records already sent stay readable. Only
        // the starting process may do that: a forked child's copy just lets go of its descriptor.
        if (startedHere()) ::shutdown(channel_, SHUT_RDWR);
        ::close(channel_);
        channel_ = -1;
    }
    hasPending_ = false;
}

bool StartupWindow::reap(bool block) {
    if (pid_ <= 0) return true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return false;
    // ECHILD: someone else reaped it, or SIGCHLD is ignored and the kernel did; it is gone either way.
    status_ = r == pid_ ? decodeStatus(status) : -1;
    exited_ = r == pid_ && WIFEXITED(status);
    reaped_ = true;
    pid_ = -1;
    return true;
}

bool StartupWindow::running() { return !reap(false); }

// [SECTION] Reporting and closing: report, send, flush, closeRequested, close, awaitExit

ReportResult StartupWindow::report(std::uint64_t completed, std::uint64_t total, std::string_view utf8Text) {
    return send(makeProgressRecord(completed, total, utf8Text));
}

ReportResult StartupWindow::send(const ProgressMessage& record) {
    if (channel_ < 0 || gone_) return ReportResult::WindowGone;
    pendingRecord_ = record;
    hasPending_ = true;
    return flush();
}

ReportResult StartupWindow::flush(milliseconds wait) {
    if (channel_ < 0 || gone_) return ReportResult::WindowGone;
    if (!hasPending_) return ReportResult::Sent;
    const auto deadline = deadlineAfter(wait);
    for (;;) {
        // MSG_DONTWAIT: a stalled window must never stall the application; MSG_NOSIGNAL: a window
        // that has died shows up as EPIPE here instead of a SIGPIPE that would end the application.
        const ssize_t sent =
            ::send(channel_, &pendingRecord_, sizeof pendingRecord_, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent >= 0) {
            hasPending_ = false;
            return ReportResult::Sent;
        }
        const int error = errno;
        if (error == EINTR) continue;
        if (error != EAGAIN && error != EWOULDBLOCK && error != ENOBUFS) {
            gone_ = true;
            hasPending_ = false;
            return ReportResult::WindowGone;
        }
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
        if (left <= milliseconds(0)) return ReportResult::Pending;
        pollfd p{channel_, POLLOUT, 0};
        ::poll(&p, 1, static_cast<int>(std::min<milliseconds::rep>(left.count(), 1000)));
    }
}

bool StartupWindow::closeRequested() {
    if (channel_ < 0) return false;
    bool requested = false;
    for (;;) {
        // A larger buffer than the message: anything else the window might send one day is read
        // whole and passed over, not taken for a request.
        unsigned char message[16];
        const ssize_t received = ::recv(channel_, message, sizeof message, MSG_DONTWAIT);
        if (received < 0 && errno == EINTR) continue;
        if (received <= 0) break;  // nothing more now, or the window's end is closed
        if (received == LUMEN_CLOSE_REQUEST_SIZE && message[0] == LUMEN_CLOSE_REQUEST_BYTE) requested = true;
    }
    return requested;
}

int StartupWindow::close() {
    if (!startedHere()) {
        // A copy inherited through fork sends nothing more (the starting process may have
        // reported newer states since) and leaves the window to that process.
        release();
        return reaped_ ? status_ : -1;
    }
    if (channel_ >= 0) {
        if (hasPending_ && !gone_) flush(std::min(closeTimeout_, kCloseFlushWait));
        closeChannel();
        timeoutReason_ = awaitExit();
        endWindow();
    }
    if (pid_ > 0) reap(true);
    return reaped_ ? status_ : -1;
}

// The window sees the end of the channel on its next pass and exits, normally within tens of
// milliseconds. On a loaded machine (dozens of jobs at once) the same exit can take seconds, and
// a clock alone would kill a window that was about to exit, turning the caller's success into a
// failure. So the wait is judged by progress: closeTimeout runs from the last look at which some
// process of the window's group was runnable, waiting for the disk, or had used processor time
// since the look before. A stopped or sleeping window shows none of that and is ended as before.
TimeoutReason StartupWindow::awaitExit() {
    const auto limit = deadlineAfter(closeLimit_);
    auto quiet = deadlineAfter(closeTimeout_);
    detail::GroupProgress group(pid_);
    // Until the first look, and whenever a look fails (no /proc, no descriptor left), nothing
    // extends the wait: it is closeTimeout by the clock, as it was before progress was read.
    bool watched = false;
    auto nextLook = deadlineAfter(kProgressInterval);
    milliseconds nap{1};
    while (!reap(false)) {
        const auto now = Clock::now();
        if (now >= limit) return TimeoutReason::Limit;
        // At the end of the quiet time, look once more: it ends only on a look that saw nothing.
        if (now >= nextLook || now >= quiet) {
            const std::optional<bool> working = group.look();
            watched = working.has_value();
            nextLook = deadlineAfter(kProgressInterval);
            if (working.value_or(false)) {
                quiet = deadlineAfter(closeTimeout_);
            } else if (Clock::now() >= quiet) {
                return watched ? TimeoutReason::NoProgress : TimeoutReason::Clock;
            }
        }
        std::this_thread::sleep_for(nap);
        nap = std::min(nap * 2, milliseconds(20));
    }
    return TimeoutReason::None;
}

}  // namespace lumen::launcher
