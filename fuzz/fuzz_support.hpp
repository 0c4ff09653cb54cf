// Helpers shared by the fuzz targets: an in-memory file for APIs that take a path, and picking
// values from a table of edge cases or from raw input.
//   static MemoryFile file; file.assign(data, size); lumen::ui::Font font(file.path());
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace lumen::fuzz {

// A memfd reached through /proc/self/fd/N: every open of path() starts at offset 0, and
// rewriting it costs no disk.
class MemoryFile {
public:
    MemoryFile() : fd_(memfd_create("lumen-fuzz-input", 0)) {
        if (fd_ < 0) std::abort();
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    ~MemoryFile() { ::close(fd_); }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    void assign(const std::uint8_t* data, std::size_t size) {
        if (ftruncate(fd_, 0) != 0) std::abort();
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
    }
    const std::filesystem::path& path() const noexcept { return path_; }

private:
    int fd_;
    std::filesystem::path path_;
};

// Half the time one of `edges`, otherwise any value of the type.
template <typename T>
T pick(FuzzedDataProvider& in, std::initializer_list<T> edges) {
    if (in.ConsumeBool()) {
        const auto index = in.ConsumeIntegralInRange<std::size_t>(0, edges.size() - 1);
        return *(edges.begin() + index);
    }
    if constexpr (std::numeric_limits<T>::is_integer) {
        return in.ConsumeIntegral<T>();
    } else {
        return in.ConsumeFloatingPoint<T>();
    }
}

// 32-bit coordinates and sizes: the ends of the range (where sums overflow), around zero, and
// around the small canvases the targets draw on.
inline std::int32_t pickCoordinate(FuzzedDataProvider& in) {
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    return pick<std::int32_t>(in, {kMin, kMin + 1, kMin / 2, -65536, -1000, -17, -5, -1, 0, 1, 2, 3, 5, 11,
                                   17, 31, 32, 33, 47, 48, 1000, 65536, kMax / 2, kMax - 1, kMax});
}

inline float pickFloat(FuzzedDataProvider& in) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kDenormal = std::numeric_limits<float>::denorm_min();
    return pick<float>(in, {0.0f, -0.0f, kDenormal, 0.5f, 1.0f, 3.0f, 12.0f, 17.0f, 21.0f, 27.0f, 100.0f,
                            1000.0f, 8192.0f, 1e6f, 1e20f, 3.4e38f, -1.0f, -21.0f, -1e20f, kInf, -kInf,
                            kNaN});
}

}  // namespace lumen::fuzz
