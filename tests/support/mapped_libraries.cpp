/*
 * Lists a process's mapped libraries by matching file names from its memory map against prefixes,
 * after dropping the names the sanitizer preload accounts for.
 */
#include "mapped_libraries.hpp"

#include "child_process.hpp"
#include "window_session.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace lumen::testing {

namespace {

// Reduces each whitespace-separated preload path to its file name, the form mappedLibraries()
// compares; without a preload the set is empty.
std::set<std::string> preloadedIntoTheWindow() {
    std::set<std::string> names;
    for (const auto& [variable, value] : sanitizerChildEnvironment(startupProgram())) {
        if (variable != "LD_PRELOAD") continue;
        std::istringstream paths(value);
        for (std::string path; paths >> path;) names.insert(std::filesystem::path(path).filename().string());
    }
    return names;
}

}  // namespace

std::set<std::string> mappedLibraries(pid_t pid, const std::vector<std::string>& prefixes) {
    const std::set<std::string> preloaded = preloadedIntoTheWindow();
    std::set<std::string> found;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t slash = line.find('/');
        // Anonymous mappings and entries such as [heap] have no path.
        if (slash == std::string::npos) continue;
        const std::string name = std::filesystem::path(line.substr(slash)).filename().string();
        if (preloaded.count(name) != 0) continue;
        for (const std::string& prefix : prefixes) {
            // A library is mapped in several segments, one line each, and the set keeps its name
            // once. Prefix "libgtk-3." matches "libgtk-3.so.0".
            if (name.rfind(prefix, 0) == 0) found.insert(name);
        }
    }
    return found;
}

std::string joinedNames(const std::set<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += " " + name;
    return text;
}

}  // namespace lumen::testing
