// The files the library is asked to load may be anything a path can name. Only regular files are
// read; a directory reads as empty, as it always has; a FIFO, a device or a socket is refused like
// a missing file, since reading one can block forever or never end; a font too large to be one is
// refused without being read.
#include "temp_dir.hpp"
#include "test_files.hpp"

#include <lumen/ui/font.hpp>
#include <lumen/ui/image.hpp>
#include <lumen/ui/resource_file.hpp>

#include "resource_file.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <optional>
#include <vector>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using lumen::testing::errorMessage;
using lumen::testing::TempDir;

constexpr char kOpen[] = "Cannot open UI resource: ";

struct Loader {
    const char* name;
    std::function<void(const fs::path&)> load;
};

const Loader kLoaders[] = {
    {"readResourceFile", [](const fs::path& p) { lumen::ui::readResourceFile(p); }},
    {"Font", [](const fs::path& p) { lumen::ui::Font font(p); }},
    {"loadImage", [](const fs::path& p) { lumen::ui::loadImage(p); }},
};

// The loader's error for `path`, or "(blocked)" when it has not returned after a few seconds; a
// blocked reader of a FIFO is then released by opening and closing its other end.
std::string boundedError(const Loader& loader, const fs::path& path, bool fifo) {
    auto result = std::async(std::launch::async, [&] { return errorMessage([&] { loader.load(path); }); });
    if (result.wait_for(std::chrono::seconds(5)) == std::future_status::ready) return result.get();
    if (fifo) close(open(path.c_str(), O_WRONLY | O_NONBLOCK));
    result.wait();
    return "(blocked)";
}

bool makeSocket(const fs::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (fd < 0 || path.native().size() >= sizeof address.sun_path) return false;
    path.native().copy(address.sun_path, sizeof address.sun_path - 1);
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);  // the socket file stays behind
    return bound;
}

TEST(ResourceFiles, FifoDeviceAndSocketAreRefusedLikeAMissingFile) {
    TempDir dir;
    const fs::path fifo = dir / "NotoSans-Regular.ttf";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path linkToFifo = dir / "link.ttf";
    fs::create_symlink(fifo, linkToFifo);
    const fs::path socketFile = dir / "socket.png";
    ASSERT_TRUE(makeSocket(socketFile));
    const fs::path device = "/dev/null";  // reads as empty; /dev/zero would never end

    for (const Loader& loader : kLoaders) {
        for (const fs::path& path : {fifo, linkToFifo, socketFile, device}) {
            EXPECT_EQ(boundedError(loader, path, path != socketFile && path != device), kOpen + path.string())
                << loader.name << " " << path;
        }
    }
}

// A FIFO with a writer that never writes: a blocking read would wait for ever.
TEST(ResourceFiles, FifoWithAnIdleWriterIsRefusedAtOnce) {
    TempDir dir;
    const fs::path fifo = dir / "image.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // lets the writer open
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    for (const Loader& loader : kLoaders) {
        EXPECT_EQ(boundedError(loader, fifo, false), kOpen + fifo.string()) << loader.name;
    }
    close(writer);
    close(reader);
}

TEST(ResourceFiles, ADirectoryKeepsItsOwnOutcome) {
    TempDir dir;
    EXPECT_TRUE(lumen::ui::readResourceFile(dir.path()).empty());
    EXPECT_EQ(errorMessage([&] { lumen::ui::Font font(dir.path()); }), "Invalid UI font");
    EXPECT_EQ(errorMessage([&] { lumen::ui::loadImage(dir.path()); }), "Invalid UI image");
}

// Sparse files that begin with a real font: read whole, the first would load (trailing zeros do no
// harm), so only the size limit refuses it; the second would cost 8 GiB of memory if it were read.
TEST(ResourceFiles, AFontAboveSixtyFourMebibytesIsRefusedUnread) {
    TempDir dir;
    const fs::path regular = LUMEN_RESOURCES_DIR "/NotoSans-Regular.ttf";
    for (const std::uint64_t size : {(std::uint64_t{64} << 20) + 1, std::uint64_t{8} << 30}) {
        const fs::path huge = dir / ("huge-" + std::to_string(size) + ".ttf");
        fs::copy_file(regular, huge);  // a real font at its start
        fs::resize_file(huge, size);
        EXPECT_EQ(errorMessage([&] { lumen::ui::Font font(huge); }), "Invalid UI font") << size;
    }
}

// A file is read into a buffer of its own size: growing one chunk by chunk made each 560 KB font a
// 1 MiB buffer, zero-filled and moved, on the window's way to its first frame.
TEST(ResourceFiles, AFileIsReadIntoABufferOfItsSize) {
    const fs::path regular = LUMEN_RESOURCES_DIR "/NotoSans-Regular.ttf";
    const std::vector<std::uint8_t> bytes = lumen::ui::readResourceFile(regular);
    EXPECT_EQ(bytes.size(), fs::file_size(regular));
    EXPECT_EQ(bytes.capacity(), bytes.size());
}

// The size seen at opening is only where the read starts: a file that grew since is read to its end
// (and refused once it passes the limit), one cut short gives what is left.
TEST(ResourceFiles, AFileThatChangedSinceOpeningIsReadAsItIsNow) {
    TempDir dir;
    const fs::path path = dir / "changing";
    struct Case {
        const char* name;
        std::size_t before, after;
        std::uint64_t limit;
        std::optional<std::size_t> read;  // nothing: refused
    };
    const Case cases[] = {
        {"grew", 1000, 200000, 1 << 20, 200000},
        {"grew to the limit", 1000, 70000, 70000, 70000},
        {"grew past the limit", 1000, 70001, 70000, std::nullopt},
        {"shrank", 200000, 1000, 1 << 20, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(c.before, 'a');
        lumen::ui::detail::ResourceFile file(path);
        fs::resize_file(path, c.after);
        const std::optional<std::vector<std::uint8_t>> bytes = file.readAll(c.limit);
        ASSERT_EQ(bytes.has_value(), c.read.has_value());
        if (bytes) {
            EXPECT_EQ(bytes->size(), *c.read);
        }
    }
}

}  // namespace
