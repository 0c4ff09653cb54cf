// The window's reader of a settings daemon's list (the _XSETTINGS_SETTINGS property, which any
// client on the display may write). Input: the property's bytes. Checked: reading never goes
// outside them (AddressSanitizer), and a setting found is named in them: its name's bytes occur
// in the input, since the reader takes names from nowhere else.
#include <lumen/startup/xsettings.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool occursIn(std::span<const std::uint8_t> bytes, std::string_view name) {
    return std::search(bytes.begin(), bytes.end(), name.begin(), name.end(),
                       [](std::uint8_t b, char c) { return b == static_cast<std::uint8_t>(c); }) != bytes.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> property(data, size);
    for (const std::string_view name : {"Gdk/WindowScalingFactor", "Xft/DPI", "A"}) {
        if (lumen::startup::xsettingsInteger(property, name)) check(occursIn(property, name));
    }
    return 0;
}
