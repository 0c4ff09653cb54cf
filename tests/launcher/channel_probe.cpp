// Stands in for the startup window in tests of the launcher kit: reports what it was started with
// and every record it receives, one line each, to the file named by LUMEN_PROBE_OUTPUT:
//   fds 0 1 2 3                    its open descriptors, listed before it opens anything itself
//   pid PID                        its process ID (a window program may be a script that runs it)
//   stdin /dev/null                where descriptor 0 leads
//   channel seqpacket              the socket type of descriptor 3 (or "none")
//   env NAME VALUE|-               for MARLIN_PORT_BACKGROUND_TEST, LUMEN_STARTUP_REPORT_CLOSE,
//                                  LUMEN_PROBE_EXTRA and the SDL variables that choose the
//                                  window's presentation
//   SigBlk HEX / SigIgn HEX        blocked and ignored signals, as /proc/self/status gives them
//   record SIZE KIND LENGTH COMPLETED TOTAL HEXTEXT
//   end
// LUMEN_PROBE_MODE: "normal" (exit at the end of the channel), "ignore-end" (stay alive after it),
// "exit-after-first" (exit after the first record), "request-close" (after the first record, send
// a message of another kind, as a window of a later version might, and write "sent other"; after
// the second, send a close request and write "sent request"), "busy-end:MS" (after the end, use
// MS milliseconds of processor time, then exit), "busy-end:MS:PAUSE" (the same in bursts of 20
// ms, with a sleep of PAUSE ms after each), "busy-end:forever". The processor time is counted by
// the process's own clock, not the wall clock: a loaded machine makes the probe slower, never
// different. LUMEN_PROBE_EXIT: the exit status (default 0).
// LUMEN_PROBE_SIGNAL: a signal number the probe ends itself with instead of exiting.
#include <lumen/launcher/progress_record.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

std::string envOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

std::string openDescriptors() {
    std::vector<int> fds;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return "fds ?";
    const int own = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        const int fd = std::atoi(entry->d_name);
        if (fd != own) fds.push_back(fd);
    }
    closedir(dir);
    std::string line = "fds";
    for (int fd : fds) {
        line += ' ';
        line += std::to_string(fd);
    }
    return line;
}

std::string stdinTarget() {
    char target[256] = {};
    const ssize_t n = readlink("/proc/self/fd/0", target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "closed";
}

std::string channelType() {
    int type = 0;
    socklen_t length = sizeof type;
    if (getsockopt(LUMEN_PROGRESS_CHANNEL_FD, SOL_SOCKET, SO_TYPE, &type, &length) != 0) return "none";
    if (type == SOCK_SEQPACKET) return "seqpacket";
    if (type == SOCK_STREAM) return "stream";
    if (type == SOCK_DGRAM) return "dgram";
    return "other";
}

std::vector<std::string> signalLines() {
    std::vector<std::string> lines;
    FILE* status = std::fopen("/proc/self/status", "re");
    if (status == nullptr) return lines;
    char line[512];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        if (text.rfind("SigBlk:", 0) == 0 || text.rfind("SigIgn:", 0) == 0) {
            lines.push_back(text.substr(0, 6) + " " + text.substr(text.find_first_not_of(" \t", 7)));
        }
    }
    std::fclose(status);
    return lines;
}

std::string describe(const unsigned char* bytes, std::size_t size) {
    lumen::ProgressMessage r{};
    std::memcpy(&r, bytes, size < sizeof r ? size : sizeof r);
    std::string hex;
    const std::size_t length = r.textLength <= LUMEN_PROGRESS_MAX_TEXT ? r.textLength : 0;
    char digits[3];
    for (std::size_t i = 0; i < length; ++i) {
        std::snprintf(digits, sizeof digits, "%02x", r.text[i]);
        hex += digits;
    }
    return "record " + std::to_string(size) + " " + std::to_string(r.kind) + " " + std::to_string(r.textLength) +
           " " + std::to_string(r.completed) + " " + std::to_string(r.total) + " " + (hex.empty() ? "-" : hex);
}

// Exits with `status`, or dies of LUMEN_PROBE_SIGNAL when that is set.
int ending(int status) {
    const int signal = std::atoi(envOr("LUMEN_PROBE_SIGNAL", "0").c_str());
    if (signal > 0) {
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    return status;
}

std::int64_t processorMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// "busy-end:MS[:PAUSE]" or "busy-end:forever": a window that is slow to close, not hung.
void keepBusy(const std::string& how) {
    const bool forever = how == "forever";
    const std::int64_t total = forever ? 0 : std::atoll(how.c_str());
    const std::size_t colon = how.find(':');
    const long pause = colon == std::string::npos ? 0 : std::atol(how.c_str() + colon + 1);
    const std::int64_t end = processorMs() + total;
    volatile std::uint64_t sink = 0;
    while (forever || processorMs() < end) {
        const std::int64_t burstEnd = pause > 0 ? processorMs() + 20 : end;
        while ((forever || processorMs() < end) && (pause == 0 || processorMs() < burstEnd)) {
            for (int i = 0; i < 10000; ++i) sink = sink + static_cast<std::uint64_t>(i);
        }
        if (pause > 0) usleep(static_cast<useconds_t>(pause) * 1000);
    }
}

void writeLine(int out, const std::string& line) {
    const std::string text = line + "\n";
    if (write(out, text.data(), text.size()) < 0) std::_Exit(99);
}

}  // namespace

int main() {
    // Listed before anything of ours is opened: what the launcher handed over, and nothing else.
    const std::string fds = openDescriptors();
    // A launcher under test may run with a low limit of open files (ulimit -S -n 5), which the
    // probe inherits: its own reports, and the sanitizer runtime's checks at exit, need more
    // than a window's share.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    const std::string mode = envOr("LUMEN_PROBE_MODE", "normal");
    const int status = std::atoi(envOr("LUMEN_PROBE_EXIT", "0").c_str());
    const int out = open(envOr("LUMEN_PROBE_OUTPUT", "/dev/null").c_str(),
                         O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0) return 98;
    writeLine(out, fds);
    writeLine(out, "pid " + std::to_string(getpid()));
    writeLine(out, "stdin " + stdinTarget());
    writeLine(out, "channel " + channelType());
    for (const char* name : {LUMEN_BACKGROUND_TEST_VARIABLE, LUMEN_REPORT_CLOSE_VARIABLE, "LUMEN_PROBE_EXTRA", "SDL_RENDER_DRIVER",
                             "SDL_FRAMEBUFFER_ACCELERATION", "SDL_VIDEO_DRIVER"}) {
        writeLine(out, std::string("env ") + name + " " + envOr(name, "-"));
    }
    for (const std::string& line : signalLines()) writeLine(out, line);
    unsigned char buffer[LUMEN_PROGRESS_RECORD_SIZE + 64];
    int received = 0;
    for (;;) {
        const ssize_t n = recv(LUMEN_PROGRESS_CHANNEL_FD, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        writeLine(out, describe(buffer, static_cast<std::size_t>(n)));
        if (mode == "exit-after-first") return ending(status);
        if (mode == "request-close" && ++received <= 2) {
            const unsigned char other[2] = {'X', LUMEN_CLOSE_REQUEST_BYTE};
            const unsigned char request[LUMEN_CLOSE_REQUEST_SIZE] = {LUMEN_CLOSE_REQUEST_BYTE};
            const bool first = received == 1;
            const ssize_t size = first ? static_cast<ssize_t>(sizeof other) : static_cast<ssize_t>(sizeof request);
            if (send(LUMEN_PROGRESS_CHANNEL_FD, first ? other : request, static_cast<std::size_t>(size),
                     MSG_NOSIGNAL) != size) {
                return 97;
            }
            writeLine(out, first ? "sent other" : "sent request");
        }
    }
    writeLine(out, "end");
    if (mode == "ignore-end") {
        for (;;) pause();
    }
    if (mode.rfind("busy-end:", 0) == 0) keepBusy(mode.substr(9));
    return ending(status);
}
