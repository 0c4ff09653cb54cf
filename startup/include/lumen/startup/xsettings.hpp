// The settings an X11 desktop's settings daemon publishes, read from the bytes of its
// _XSETTINGS_SETTINGS property: a byte-order mark, a serial, a count, then each setting's type,
// name, last-change serial and value (a 32-bit integer, a string or a colour), every name and
// string padded to four bytes. Any client may write that property, so every length is checked
// against the bytes there; a list that is not whole and well formed gives nothing at all, as the
// toolkits reading it treat it.
//   xsettingsInteger(property, "Gdk/WindowScalingFactor") == 2
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace lumen::startup {

// The integer setting `name` (the first of that name), or nothing when the list has no such
// setting, has it with a string or colour value, or is malformed.
std::optional<std::int32_t> xsettingsInteger(std::span<const std::uint8_t> property, std::string_view name) noexcept;

}  // namespace lumen::startup
