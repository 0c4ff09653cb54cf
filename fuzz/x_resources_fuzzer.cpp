// The window's reading of the server's resources (the RESOURCE_MANAGER property, which any client
// on the display may write). Input: the property's bytes. Checked: reading never goes outside them
// (AddressSanitizer), ends (the run's time-out), and a value is found only where the input holds
// the last component of the name or its class: the level a line's last component must match.
#include <lumen/startup/x_resources.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::string_view name : {"Xft.dpi", "Xft", "a.b.c"}) {
        const auto value = lumen::startup::resourceValue(text, name, "String");
        const std::string_view last = name.substr(name.rfind('.') + 1);  // npos + 1 is 0: the whole name
        if (value) check(text.find(last) != std::string_view::npos || text.find("String") != std::string_view::npos);
    }
    return 0;
}
