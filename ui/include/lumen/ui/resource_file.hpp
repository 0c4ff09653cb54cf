// Resource files: the whole of a file the library or its user loads (a font, an image), read
// without ever blocking, whatever the path names. Only regular files are read; FIFOs, devices and
// sockets are refused unopened. The font and image loaders read through the same code.
//   std::vector<std::uint8_t> bytes = lumen::ui::readResourceFile("resources/NotoSans-Regular.ttf");
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace lumen::ui {

// The whole file as bytes. Throws std::runtime_error "Cannot open UI resource: " + the path when
// the file cannot be opened or is a FIFO, a device or a socket (which are never opened, as they may
// block or never end); a read that stops early returns what was read (a directory gives an empty
// vector). Never blocks.
std::vector<std::uint8_t> readResourceFile(const std::filesystem::path& path);

}  // namespace lumen::ui
