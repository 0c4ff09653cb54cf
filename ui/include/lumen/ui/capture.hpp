// Captures: a canvas saved as an 8-bit RGBA PNG holding its bytes exactly, to a file or to memory.
// Refuses a canvas with a zero side or too large for the encoder (about 1.4 GB of pixels); every
// failure throws with a fixed message.
//   lumen::ui::writeCapture(canvas, "frame.png");
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include <lumen/ui/canvas.hpp>

namespace lumen::ui {

// Saves `canvas` to `path` as an 8-bit RGBA PNG holding its bytes exactly (fully transparent
// pixels keep their colour bytes). An existing file is replaced; nothing else is created.
// Throws std::runtime_error: "Cannot write UI capture" when the file cannot be opened for
// writing; "Cannot encode UI capture" when the canvas has a zero width or height or is too large
// for the encoder, when the encoder fails, or when writing fails. A failed capture leaves the
// file as far as it got (empty, or partly written).
void writeCapture(const Canvas& canvas, const std::filesystem::path& path);

// The bytes writeCapture would write for `canvas`, for callers that store them their own way.
// Throws std::runtime_error "Cannot encode UI capture" when the canvas has a zero width or height
// or is too large for the encoder, or when the encoder fails.
std::vector<std::uint8_t> encodeCapture(const Canvas& canvas);

}  // namespace lumen::ui
