/*
 * Runs one helper program to its end and gathers what it wrote. runCommand resolves the program
 * through findProgram, builds its environment with environmentFor, spawns it with both outputs on
 * pipes, reads these until end of file or the deadline, then reaps the child. Failures before the
 * child exists return early with started false and the reason in error, the same string that
 * otherwise receives standard error.
 */
#include "wayland_command.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace lumen::testing {

namespace {

std::vector<std::string> environmentFor(const Command& command) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(command.setEnv.begin(), command.setEnv.end(),
                                          [&](const auto& kv) { return kv.first == name; });
        const bool removed =
            std::find(command.unsetEnv.begin(), command.unsetEnv.end(), name) != command.unsetEnv.end();
        if (!replaced && !removed) env.push_back(entry);
    }
    // Appended after the filter, so a name listed in both setEnv and unsetEnv ends up set.
    for (const auto& [name, value] : command.setEnv) env.push_back(name + "=" + value);
    return env;
}

// The result ends in the null pointer that posix_spawn needs and points into `strings`, which must
// outlive it and stay unchanged.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (auto& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

std::optional<std::string> findProgram(const std::string& program) {
    if (program.find('/') != std::string::npos) {
        if (access(program.c_str(), X_OK) == 0) return program;
        return std::nullopt;
    }
    // This is the test's own PATH; one given in setEnv reaches the child but does not steer the
    // lookup.
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        // With "/a::/b" the pieces are [0, 2), the empty [3, 3), which is skipped, and [4, 6);
        // start then becomes 7, past the size 6, and the loop ends.
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        if (!dir.empty()) {
            const std::string candidate = dir + "/" + program;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

CommandResult runCommand(const Command& command) {
    CommandResult result;
    if (command.argv.empty()) {
        result.error = "no program given";
        return result;
    }
    const auto program = findProgram(command.argv[0]);
    if (!program) {
        result.error = command.argv[0] + " is not installed (not found on PATH)";
        return result;
    }
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec keeps these ends out of other programs the test may start; the copies that
    // dup2 makes below lack the flag and so survive the exec.
    if (pipe2(outPipe, O_CLOEXEC) != 0) {
        result.error = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        result.error = std::string("pipe: ") + std::strerror(errno);
        close(outPipe[0]);
        close(outPipe[1]);
        return result;
    }

    std::vector<std::string> args = command.argv;
    std::vector<std::string> env = environmentFor(command);
    std::vector<char*> argv = pointers(args);
    std::vector<char*> envp = pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    // File actions run in the order they were added: closing from 3 up before the dup2 actions
    // would take away the pipe ends they copy.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (!command.workingDir.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, command.workingDir.c_str());
    }
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program->c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or read would never report end of file and the loop
    // below would run to its deadline.
    close(outPipe[1]);
    close(errPipe[1]);
    if (rc != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        result.error = "cannot start " + *program + ": " + std::strerror(rc);
        return result;
    }
    result.started = true;

    // Both pipes are drained together: a program that fills one while we wait on the other
    // would otherwise block forever.
    const auto deadline = std::chrono::steady_clock::now() + command.timeout;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&result.output, &result.error};
    int open = 2;
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // The cast cuts toward zero, so less than 1 ms left already counts as timed out.
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        const int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 200)));
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                close(fds[i].fd);
                // poll ignores a negative descriptor, so the finished pipe drops out while the
                // other is still read.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& p : fds) {
        if (p.fd >= 0) close(p.fd);
    }
    // waitpid below has no time limit, so a program past its deadline must be killed first.
    if (result.timedOut) kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace lumen::testing
