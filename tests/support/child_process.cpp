/*
 * Starts a program with posix_spawn under a prepared environment and descriptor table, then tracks
 * it by pid until it is reaped. The constructor does all the setup and leaves either a positive
 * pid_ or a text in error_. waitExit() collects an ended child: it stores the decoded status and
 * resets pid_ to -1, which keeps signal() and the destructor from hitting a number the kernel may
 * have given to another process. Standard error goes to a temporary file that stays readable after
 * the child ends and is removed with the object.
 */
#include "child_process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace lumen::testing {

namespace {

// True when the executable carries AddressSanitizer (its runtime's entry point is named in it,
// whether the runtime is linked statically or dynamically).
bool instrumented(const std::string& program) {
    std::ifstream in(program, std::ios::binary);
    if (!in) return false;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return bytes.find("__asan_init") != std::string::npos;
}

// The sanitizer's variables go in first and setEnv replaces them by name, so a name given twice in
// setEnv keeps its last value. unsetEnv filters inherited entries only: a name in both lists ends
// up set.
std::vector<std::string> buildEnvironment(const SpawnOptions& options) {
    std::vector<std::pair<std::string, std::string>> overrides = sanitizerChildEnvironment(options.program);
    for (const auto& kv : options.setEnv) {
        std::erase_if(overrides, [&](const auto& o) { return o.first == kv.first; });  // the test's own wins
        overrides.push_back(kv);
    }
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(overrides.begin(), overrides.end(),
                                          [&](const auto& kv) { return kv.first == name; });
        const bool removed = std::find(options.unsetEnv.begin(), options.unsetEnv.end(), name) !=
                             options.unsetEnv.end();
        if (!replaced && !removed) env.push_back(entry);
    }
    for (const auto& [name, value] : overrides) env.push_back(name + "=" + value);
    return env;
}

// waitpid is called without WUNTRACED, so a status is either an exit or a death by signal: exit(3)
// gives {true, 3}, SIGKILL gives {false, 9}.
ExitStatus decode(int status) {
    if (WIFEXITED(status)) return {true, WEXITSTATUS(status)};
    return {false, WTERMSIG(status)};
}

}  // namespace

ChildProcess::ChildProcess(const SpawnOptions& options) {
    char path[] = "/tmp/lumen-test-stderr-XXXXXX";
    const int errFd = mkstemp(path);
    if (errFd < 0) {
        error_ = std::string("mkstemp: ") + std::strerror(errno);
        return;
    }
    stderrPath_ = path;

    std::vector<std::string> args = {options.program};
    args.insert(args.end(), options.args.begin(), options.args.end());
    // argv and envp point into the strings of args and env, so those vectors must stay alive and
    // unchanged until posix_spawn has returned.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = buildEnvironment(options);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Move the sources out of the way first, so that dup2 onto 0 and 3 cannot clobber them.
    const int highErr = fcntl(errFd, F_DUPFD_CLOEXEC, 100);
    const int highChannel = options.channelFd >= 0 ? fcntl(options.channelFd, F_DUPFD_CLOEXEC, 100) : -1;
    const int highStdin = options.stdinFd >= 0 ? fcntl(options.stdinFd, F_DUPFD_CLOEXEC, 100) : -1;
    close(errFd);
    if (highStdin >= 0) {
        posix_spawn_file_actions_adddup2(&actions, highStdin, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    const std::string stdoutPath = options.stdoutPath.empty() ? "/dev/null" : options.stdoutPath;
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, highErr, 2);
    // dup2 clears close-on-exec on its target, so descriptor 3 survives the exec while the high
    // copies are closed along with the rest.
    if (highChannel >= 0) {
        posix_spawn_file_actions_adddup2(&actions, highChannel, 3);
        posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    } else {
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    }
    // Actions run in the order they were added, so this comes last: earlier, the opens and dup2
    // calls above would fill 0, 1 or 2 again.
    for (const int fd : options.closedFds) posix_spawn_file_actions_addclose(&actions, fd);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    // Without these flags posix_spawn ignores both signal sets.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // posix_spawn returns its error number instead of setting errno, hence strerror(rc) below.
    const int rc = posix_spawn(&pid_, options.program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // These are this process's own duplicates; options.channelFd and options.stdinFd stay open and
    // remain the caller's to close.
    for (int fd : {highErr, highChannel, highStdin}) {
        if (fd >= 0) close(fd);
    }
    if (rc != 0) {
        pid_ = -1;
        error_ = "cannot start " + options.program + ": " + std::strerror(rc);
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        // SIGKILL cannot be caught and also ends a stopped child, so the blocking waitpid gets its
        // status.
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    if (!stderrPath_.empty()) std::filesystem::remove(stderrPath_);
}

std::optional<ExitStatus> ChildProcess::waitExit(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    if (pid_ <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The child is polled before the deadline is checked, so a timeout of 0 still looks once
        // and reaps a child that has ended.
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            status_ = decode(status);
            pid_ = -1;
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// waitExit() gives nothing for a child that never started as well, and pid_ > 0 tells that case
// from a running one.
bool ChildProcess::running() { return !waitExit(std::chrono::milliseconds(0)).has_value() && pid_ > 0; }

void ChildProcess::signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
}

std::string ChildProcess::stderrText() const {
    std::ifstream in(stderrPath_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<int> openDescriptors(pid_t pid) {
    std::vector<int> fds;
    std::error_code ec;
    // With ec passed, a process that is gone yields an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        fds.push_back(std::atoi(entry.path().filename().c_str()));
    }
    std::sort(fds.begin(), fds.end());
    return fds;
}

std::vector<std::pair<std::string, std::string>> sanitizerChildEnvironment(const std::string& program) {
    const char* preload = std::getenv("LUMEN_TEST_CHILD_PRELOAD");
    if (preload == nullptr || *preload == '\0' || !instrumented(program)) return {};
    return {{"LD_PRELOAD", preload}};
}

}  // namespace lumen::testing
