// A program started for a test: environment overrides, an optional descriptor handed over as
// descriptor 3, standard output into a file of the test's choice, standard error kept in a file,
// and every other descriptor closed in the child.
// Signals start with their default actions and none blocked, as a careful launcher does (a shell
// that runs the tests in the background would otherwise pass SIGINT on ignored).
// The destructor kills and reaps whatever is still running.
// In the sanitizer build our own instrumented programs also get the preload of
// sanitizerChildEnvironment() below.
//   ChildProcess p({.program = path, .setEnv = {{"DISPLAY", ":5"}}, .channelFd = sv[1]});
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace lumen::testing {

struct SpawnOptions {
    std::string program{};
    std::vector<std::string> args{};                             // without argv[0]
    std::vector<std::pair<std::string, std::string>> setEnv{};   // added or replaced
    std::vector<std::string> unsetEnv{};                         // removed from the environment
    int channelFd = -1;                                          // >= 0: becomes descriptor 3
    int stdinFd = -1;                                            // >= 0: becomes descriptor 0
    std::string stdoutPath{};                                    // standard output's file; /dev/null if empty
    std::vector<int> closedFds{};                                // of 0, 1, 2: left closed in the child
};

struct ExitStatus {
    bool exited = false;   // ended through exit(); otherwise through a signal
    int code = -1;         // exit status, or the signal number
};

class ChildProcess {
public:
    explicit ChildProcess(const SpawnOptions& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const noexcept { return pid_ > 0 || status_.has_value(); }
    const std::string& error() const noexcept { return error_; }
    pid_t pid() const noexcept { return pid_; }

    // Waits up to `timeout` for the child to end; nothing when it is still running.
    std::optional<ExitStatus> waitExit(std::chrono::milliseconds timeout);
    bool running();
    void signal(int sig);
    // Everything the child has written to standard error so far.
    std::string stderrText() const;

private:
    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
    std::string stderrPath_;
    std::string error_;
};

// Descriptors the process has open, from /proc/PID/fd.
std::vector<int> openDescriptors(pid_t pid);

// What the sanitizer build adds to the environment of `program` when a test starts it: LD_PRELOAD
// set to LUMEN_TEST_CHILD_PRELOAD (the ASan runtime and the GL driver, see
// tests/sanitizer/SanitizerEnvironment.cmake), only when that variable is set and `program` is
// built with AddressSanitizer; nothing otherwise (other builds, Xvfb, compositors, shells).
// ChildProcess applies it itself; tests that start the window another way (the launcher API) pass
// it on, e.g. options.environment = sanitizerChildEnvironment(path).
std::vector<std::pair<std::string, std::string>> sanitizerChildEnvironment(const std::string& program);

}  // namespace lumen::testing
