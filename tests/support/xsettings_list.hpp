// The bytes of an XSETTINGS list, as a desktop's settings daemon writes them on its window:
// integer, string and colour settings in either byte order. The tests' daemon publishes them, and the
// parser's tests read them.
//   xsettingsList({{"Gdk/WindowScalingFactor", 2}, {"Net/ThemeName", "Adwaita"}}, 1, false)
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace lumen::testing {

struct XColour {
    std::uint16_t red = 0, green = 0, blue = 0, alpha = 0xffff;
};

struct XSetting {
    std::string name;
    std::variant<std::int32_t, std::string, XColour> value;
};

// `settings` in the byte order `mostSignificantFirst` says, with `serial` as the list's serial and
// as each setting's last-change serial.
std::vector<std::uint8_t> xsettingsList(const std::vector<XSetting>& settings, std::uint32_t serial,
                                        bool mostSignificantFirst);

}  // namespace lumen::testing
