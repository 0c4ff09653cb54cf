/*
 * Turns an errno value into a sentence about exhausted file descriptors, with an empty string for
 * errors of another kind.
 */
#include "descriptor_shortage.hpp"

#include <cerrno>
#include <sys/resource.h>

namespace lumen::startup {

std::string descriptorShortage(int error) {
    if (error == ENFILE) return "the system's table of open files is full";
    if (error != EMFILE) return {};
    std::string message = "the window reached its limit of open file descriptors";
    rlimit limit{};
    // Without a readable, finite limit the sentence stands without its number.
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        message += " (" + std::to_string(limit.rlim_cur) + ", ulimit -n)";
    }
    return message;
}

}  // namespace lumen::startup
