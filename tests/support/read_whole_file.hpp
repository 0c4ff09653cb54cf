// A file's whole text, as far as it can be read: for /proc files of processes that may end while
// they are read. Not through an ifstream: such a read fails with ESRCH, on which libstdc++'s
// filebuf throws.
//   const std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
#pragma once

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace lumen::testing {

inline std::string readWholeFile(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

}  // namespace lumen::testing
