#include "group_progress.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace lumen::launcher::detail {

namespace {

// The fields of /proc/<pid>/stat that tell whether a process is at work.
struct ProcessStat {
    char state = '?';
    pid_t parent = 0;
    pid_t group = 0;
    std::uint64_t cpu = 0;  // utime + stime, in clock ticks
};

// A stat line is "PID (NAME) STATE PPID PGRP SESSION TTY TPGID FLAGS MINFLT CMINFLT MAJFLT
// CMAJFLT UTIME STIME ...". The name is the program's, up to 15 bytes of whatever it was called:
// a script named "x) R 1 2 (y" gives "4711 (x) R 1 2 (y) S 4700 4711 ...", which read from the
// first ')' would be a runnable process in group 2. Nothing after the name holds a ')', so the
// fields are read after the last one.
std::optional<ProcessStat> parseStat(std::string_view line) {
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string_view::npos) return std::nullopt;
    std::string_view rest = line.substr(nameEnd + 1);
    constexpr int kState = 0, kParent = 1, kGroup = 2, kUtime = 11, kStime = 12;
    ProcessStat stat;
    std::uint64_t utime = 0;
    for (int field = 0; field <= kStime; ++field) {
        const std::size_t start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(start);
        const std::string_view text = rest.substr(0, rest.find_first_of(" \n"));
        rest.remove_prefix(text.size());
        const auto number = [&](auto& value) {
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
            return error == std::errc() && end == text.data() + text.size();
        };
        bool ok = true;
        if (field == kState) {
            ok = text.size() == 1;
            stat.state = text.empty() ? '?' : text[0];
        } else if (field == kParent) {
            ok = number(stat.parent);
        } else if (field == kGroup) {
            ok = number(stat.group);
        } else if (field == kUtime) {
            ok = number(utime);
        } else if (field == kStime) {
            ok = number(stat.cpu);
            stat.cpu += utime;
        }
        if (!ok) return std::nullopt;
    }
    return stat;
}

std::optional<ProcessStat> readStat(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;  // gone since the directory was read, or not ours to see
    // One read gives the whole line: the kernel makes it at once. Fields past the first 15 are
    // not needed, so a longer line may be cut.
    char buffer[1024];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    return parseStat(std::string_view(buffer, static_cast<std::size_t>(n)));
}

// The process number a directory of /proc stands for; 0 for the others ("self", "sys"...).
pid_t processNumber(const char* name) {
    pid_t pid = 0;
    const char* end = name + std::char_traits<char>::length(name);
    const auto [stop, error] = std::from_chars(name, end, pid);
    return error == std::errc() && stop == end && pid > 0 ? pid : 0;
}

}  // namespace

std::optional<bool> GroupProgress::look() {
    // A process group has no list of its own in /proc: finding its processes means reading every
    // process's stat, a few hundred reads (some milliseconds). The members found last time are
    // read first, one read each: a window that is busy shows it there, and the whole of /proc is
    // read only when they show nothing, to find members that joined since.
    if (looked_) {
        bool working = false;
        std::vector<std::pair<pid_t, std::uint64_t>> members;
        for (const auto& [pid, cpu] : cpu_) {
            const std::optional<ProcessStat> stat = readStat(pid);
            if (!stat || stat->group != leader_) {
                working = true;  // it left the group or ended
                continue;
            }
            if (stat->state == 'R' || stat->state == 'D' || stat->cpu != cpu) working = true;
            members.emplace_back(pid, stat->cpu);
        }
        const bool leaderStays = !members.empty() && members.front().first == leader_;
        if (working && leaderStays) {
            cpu_ = std::move(members);
            return true;
        }
    }
    return lookAtAll();
}

std::optional<bool> GroupProgress::lookAtAll() {
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return std::nullopt;
    std::vector<std::pair<pid_t, std::uint64_t>> members;
    bool leaderSeen = false;
    bool working = false;
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = processNumber(entry->d_name);
        if (pid == 0) continue;
        const std::optional<ProcessStat> stat = readStat(pid);
        if (!stat || stat->group != leader_) continue;
        // The leader is our child: found as such, it shows that this /proc numbers processes as
        // this process does (one mounted for another PID namespace would not).
        if (pid == leader_) leaderSeen = stat->parent == ::getpid();
        if (stat->state == 'R' || stat->state == 'D') working = true;
        members.emplace_back(pid, stat->cpu);
    }
    ::closedir(proc);
    if (!leaderSeen) return std::nullopt;
    // The leader first (see look()), the others in order of their numbers.
    std::sort(members.begin(), members.end(), [&](const auto& a, const auto& b) {
        const bool aLeads = a.first == leader_;
        return aLeads != (b.first == leader_) ? aLeads : a.first < b.first;
    });
    // Same members with the same processor time: nothing ran between the two looks (a process
    // that ran for less than a clock tick may go unseen once; it is seen when its time adds up).
    if (looked_ && members != cpu_) working = true;
    cpu_ = std::move(members);
    looked_ = true;
    return working;
}

}  // namespace lumen::launcher::detail
