// Short helper programs run to their end for a test (swaymsg, grim, weston-screenshooter): the
// program is looked up on PATH, its standard output and error are collected, and a program that
// outlives its timeout is killed. Not for the program under test (see ChildProcess).
//   auto r = runCommand({.argv = {"swaymsg", "-s", ipc, "-t", "get_tree"}}); if (r.ok()) parse(r.output);
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumen::testing {

struct Command {
    std::vector<std::string> argv{};                            // argv[0] is looked up on PATH
    std::vector<std::pair<std::string, std::string>> setEnv{};  // added or replaced
    std::vector<std::string> unsetEnv{};                        // removed from the environment
    std::string workingDir{};                                   // empty: the test's own
    std::chrono::milliseconds timeout{10000};
};

struct CommandResult {
    bool started = false;   // false: not found or could not be started (see `error`)
    bool timedOut = false;  // killed after the timeout
    int exitCode = -1;      // the exit status; -1 when it ended through a signal
    std::string output;     // standard output
    std::string error;      // standard error, or why it could not start
    bool ok() const noexcept { return started && !timedOut && exitCode == 0; }
};

CommandResult runCommand(const Command& command);

// The full path of `program` found on PATH (or `program` itself when it holds a slash and is
// executable); nothing when there is no such executable.
std::optional<std::string> findProgram(const std::string& program);

}  // namespace lumen::testing
