// Opening and reading the files the library loads (fonts, images), safely whatever the path names.
// Only regular files are read; a directory opens and reads as empty (it then fails as no font or
// no image); a FIFO, a device or a socket is refused before it is opened, since reading one may
// block forever (a FIFO without a writer) or never end (/dev/zero).
//   auto bytes = detail::ResourceFile(path).readAll(limit); if (!bytes) refuse();
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace lumen::ui::detail {

class ResourceFile {
public:
    // Throws std::runtime_error "Cannot open UI resource: " + path when the path is missing,
    // unreadable, or names anything but a regular file or a directory.
    explicit ResourceFile(const std::filesystem::path& path);
    ~ResourceFile();
    ResourceFile(const ResourceFile&) = delete;
    ResourceFile& operator=(const ResourceFile&) = delete;

    // Everything from the start to the end of the file, or nothing when it holds more than `limit`
    // bytes: refused unread when it was that large when opened, or once the read passes the limit
    // (it grew since). A read error ends the read early: what was read so far is returned, as for
    // a file cut short.
    std::optional<std::vector<std::uint8_t>> readAll(std::uint64_t limit);

private:
    int fd_ = -1;
    bool directory_ = false;
    std::uint64_t size_ = 0;
};

}  // namespace lumen::ui::detail
