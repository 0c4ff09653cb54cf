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

namespace {

// Up to `room` bytes into `into`, through interruptions; fewer only at the end of the file or on
// a read error.
std::size_t readFully(int fd, std::uint8_t* into, std::size_t room) noexcept {
    std::size_t done = 0;
    while (done < room) {
        const ssize_t got = ::read(fd, into + done, room - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ResourceFile::readAll(std::uint64_t limit) {
    std::vector<std::uint8_t> bytes;
    if (directory_) return bytes;
    if (size_ > limit) return std::nullopt;
    // The size the file had when it was opened is what it almost always still holds: one buffer
    // of exactly that size. Growing a buffer chunk by chunk past it made each 560 KB font a new
    // 1 MiB buffer (zero-filled, moved, and its pages faulted in) on the window's way to its
    // first frame.
    bytes.resize(static_cast<std::size_t>(size_));
    const std::size_t got = readFully(fd_, bytes.data(), bytes.size());
    if (got < bytes.size()) {
        bytes.resize(got);  // cut short since it was opened, or a read error: what there was
        return bytes;
    }
    // It may have grown since: read on, to one byte past the limit, which tells a file of exactly
    // `limit` bytes from a longer one. Looked at through a small buffer of its own first, so that
    // a file that did not grow leaves the buffer as it is.
    const std::uint64_t wanted = limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
    std::uint8_t probe[4096];
    for (;;) {
        const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof probe, wanted - bytes.size()));
        if (room == 0) break;
        const std::size_t more = readFully(fd_, probe, room);
        bytes.insert(bytes.end(), probe, probe + more);
        if (more < room) break;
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
