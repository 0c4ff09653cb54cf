// A desktop settings daemon as small as the tests need: it owns the screen's XSETTINGS selection
// and publishes a list of settings on its own window, announcing itself to every client as a real
// daemon does. publish() replaces the list; the destructor ends the daemon (its window destroyed,
// as when the daemon exits). It has its own connection to the server and needs no event loop: a
// client reads the list straight from the window's property.
//   XSettingsManager daemon(":7", {{"Gdk/WindowScalingFactor", 2}});  daemon.publish({{"Xft/DPI", 96 * 1024}});
#pragma once

#include "xsettings_list.hpp"

#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

namespace lumen::testing {

class XSettingsManager {
public:
    XSettingsManager(const std::string& display, const std::vector<XSetting>& settings);
    ~XSettingsManager();
    XSettingsManager(const XSettingsManager&) = delete;
    XSettingsManager& operator=(const XSettingsManager&) = delete;

    bool ok() const noexcept { return window_ != 0; }
    // Publishes `settings` in place of the list before, as the next serial.
    void publish(const std::vector<XSetting>& settings);

private:
    ::_XDisplay* display_ = nullptr;
    unsigned long window_ = 0;
    unsigned long settingsAtom_ = 0;
    std::uint32_t serial_ = 0;
};

}  // namespace lumen::testing
