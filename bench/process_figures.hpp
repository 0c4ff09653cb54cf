// What the probes read about a running process from /proc: CPU time thread by thread, peak and
// current memory, the descendant that really holds a window, and which libraries it has mapped.
//   ThreadTimes before = threadTimes(pid); ...; double s = cpuNanosecondsSince(pid, before) / 1e9;
#pragma once

#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lumen::bench {

// CPU time of each thread of `pid` so far, in nanoseconds (schedstat: finer than clock ticks).
using ThreadTimes = std::map<std::string, std::uint64_t>;

inline ThreadTimes threadTimes(pid_t pid) {
    ThreadTimes times;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* tasks = opendir(dir.c_str());
    if (tasks == nullptr) return times;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream in(dir + "/" + entry->d_name + "/schedstat");
        std::uint64_t ns = 0;
        if (in >> ns) times[entry->d_name] = ns;
    }
    closedir(tasks);
    return times;
}

// CPU time `pid` used since `before`, thread by thread: a thread that ended in between takes its
// time with it (a plain sum over the threads could then go backwards), one that started counts
// from zero.
inline std::uint64_t cpuNanosecondsSince(pid_t pid, const ThreadTimes& before) {
    std::uint64_t used = 0;
    for (const auto& [tid, ns] : threadTimes(pid)) {
        const auto earlier = before.find(tid);
        const std::uint64_t start = earlier == before.end() ? 0 : earlier->second;
        if (ns > start) used += ns - start;
    }
    return used;
}

// A "Name: value kB" field of /proc/PID/status (VmHWM, VmRSS; Threads has no unit), or -1.
inline long statusKilobytes(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + key.size(), nullptr, 10);
    }
    return -1;
}

inline int threadCount(pid_t pid) { return static_cast<int>(statusKilobytes(pid, "Threads")); }

// The first process below `root` (breadth first) whose comm is `name`, or -1. Children are read
// from /proc/PID/task/TID/children, which lists the processes each thread started.
inline pid_t findDescendant(pid_t root, const std::string& name) {
    std::vector<pid_t> queue{root};
    for (std::size_t next = 0; next < queue.size(); ++next) {
        const std::string dir = "/proc/" + std::to_string(queue[next]) + "/task";
        DIR* tasks = opendir(dir.c_str());
        if (tasks == nullptr) continue;
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream in(dir + "/" + entry->d_name + "/children");
            long pid = 0;
            while (in >> pid) {
                std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
                std::string command;
                if (std::getline(comm, command) && command == name) {
                    closedir(tasks);
                    return static_cast<pid_t>(pid);
                }
                queue.push_back(static_cast<pid_t>(pid));
            }
        }
        closedir(tasks);
    }
    return -1;
}

// Whether a mapped file is part of a GL stack: the GL dispatch and window-system libraries
// (libEGL, libGL, libGLX, libGLESv2, libGLdispatch, libglapi), Mesa's own and its drivers
// (*_dri.so, libgallium, anything under a dri/ directory). Case matters: libglib is no GL.
inline bool isGlLibrary(const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    return name.rfind("libEGL", 0) == 0 || name.rfind("libGL", 0) == 0 || name.rfind("libglapi", 0) == 0 ||
           name.rfind("libgallium", 0) == 0 || name.find("mesa") != std::string::npos ||
           name.find("_dri.so") != std::string::npos || path.find("/dri/") != std::string::npos;
}

// Whether a mapped file is GTK 3 (libgtk-3, libgdk-3), which libdecor's GTK plugin brings.
inline bool isGtkLibrary(const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    return name.rfind("libgtk-3.", 0) == 0 || name.rfind("libgdk-3.", 0) == 0;
}

// The file names of the libraries `pid` has mapped (/proc/PID/maps) that `keep` takes by path,
// each once.
template <class Keep>
std::set<std::string> mappedLibraries(pid_t pid, Keep keep) {
    std::set<std::string> found;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const std::size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        std::string path = line.substr(slash);
        // A file removed while mapped (Mesa's memfd:mesa-shared) ends in " (deleted)": the space
        // would split the probes' key=value figures.
        if (const std::size_t deleted = path.rfind(" (deleted)"); deleted != std::string::npos) path.resize(deleted);
        if (keep(path)) found.insert(path.substr(path.rfind('/') + 1));
    }
    return found;
}

// The file names of the GL libraries `pid` has mapped, each once.
inline std::set<std::string> mappedGlLibraries(pid_t pid) { return mappedLibraries(pid, isGlLibrary); }

// libdecor's plugins `pid` has loaded, by their files' names (libdecor-cairo.so, libdecor-gtk.so:
// the libraries under libdecor's plugin directory, seen through any link to them).
inline std::set<std::string> mappedLibdecorPlugins(pid_t pid) {
    return mappedLibraries(pid, [](const std::string& path) { return path.find("/libdecor/plugins-") != std::string::npos; });
}

}  // namespace lumen::bench
