#include <lumen/ui/resource_file.hpp>

#include "resource_file.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace lumen::ui::detail {

namespace {

[[noreturn]] void cannotOpen(const std::filesystem::path& path) {
    throw std::runtime_error("Cannot open UI resource: " + path.string());
}

bool readable(const struct stat& st) noexcept { return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode); }

}  // namespace

ResourceFile::ResourceFile(const std::filesystem::path& path) {
    // Looked at before opening, since opening a device can itself have effects; and again after,
    // in case the name was replaced in between. O_NONBLOCK keeps even that open from waiting.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !readable(st)) cannotOpen(path);
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) cannotOpen(path);
    if (::fstat(fd_, &st) != 0 || !readable(st)) {
        ::close(fd_);
        fd_ = -1;
        cannotOpen(path);
    }
    directory_ = S_ISDIR(st.st_mode);
    size_ = directory_ ? 0 : static_cast<std::uint64_t>(st.st_size);
}

ResourceFile::~ResourceFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::vector<std::uint8_t>> ResourceFile::readAll(std::uint64_t limit) {
    std::vector<std::uint8_t> bytes;
    if (directory_) return bytes;
    if (size_ > limit) return std::nullopt;
    constexpr std::size_t kChunk = 64 * 1024;
    // One byte past the limit tells a file of exactly `limit` bytes from a longer one.
    const std::uint64_t wanted = limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
    bytes.reserve(static_cast<std::size_t>(size_));
    while (bytes.size() < wanted) {
        const std::size_t used = bytes.size();
        const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, wanted - used));
        bytes.resize(used + room);
        const ssize_t got = ::read(fd_, bytes.data() + used, room);
        if (got < 0 && errno == EINTR) {
            bytes.resize(used);
            continue;
        }
        bytes.resize(used + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
        if (got <= 0) break;
    }
    if (bytes.size() > limit) return std::nullopt;
    return bytes;
}

}  // namespace lumen::ui::detail

namespace lumen::ui {

std::vector<std::uint8_t> readResourceFile(const std::filesystem::path& path) {
    return *detail::ResourceFile(path).readAll(std::numeric_limits<std::uint64_t>::max());
}

}  // namespace lumen::ui
