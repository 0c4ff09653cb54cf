// The window's objects on the accessibility bus, as AT-SPI2 clients (screen readers) read them:
//   application "lumen-startup" (APPLICATION)
//     frame, named with the window's title (FRAME)
//       status line (LABEL, with Text; LABEL_FOR the bar)
//       bar (PROGRESS_BAR, with Value 0..100; LABELLED_BY the status line)
//       hint (LABEL, with Text)
// and the events that tell them what changed. Lives on the accessibility thread only.
//   AtspiTree tree(bus); tree.setDesktop(reply...); tree.update(window, nowMs); tree.sendDue(nowMs);
#pragma once

#include "accessible_window.hpp"

#include <lumen/startup/event_pacer.hpp>

#include <systemd/sd-bus.h>

#include <array>
#include <cstdint>
#include <string>

namespace lumen::startup {

class AtspiTree {
public:
    enum class Node { Application, Frame, Status, Bar, Hint };

    // Puts the objects on `bus` (connected, with its unique name); false when sd-bus refuses.
    explicit AtspiTree(sd_bus* bus);
    ~AtspiTree();
    AtspiTree(const AtspiTree&) = delete;
    AtspiTree& operator=(const AtspiTree&) = delete;
    bool ok() const noexcept { return ok_; }

    // The registry's answer to Embed: the desktop, the application's parent. Events wait for it.
    void setDesktop(std::string name, std::string path);
    bool embedded() const noexcept { return !desktopName_.empty(); }

    // The window as the loop last described it. Focus and visibility are told at once, the value
    // and the status text through their pacers.
    void update(const AccessibleWindow& window, std::uint64_t nowMs);
    // Paced news that has come due; and when the next will.
    void sendDue(std::uint64_t nowMs);
    std::uint64_t nextDue() const noexcept;

    // Accessors for the D-Bus handlers (atspi_tree.cpp).
    struct Ref {
        AtspiTree* tree;
        Node node;
    };
    const AccessibleWindow& window() const noexcept { return window_; }
    const std::string& status() const noexcept { return status_; }
    const std::string& uniqueName() const noexcept { return uniqueName_; }
    const std::string& desktopName() const noexcept { return desktopName_; }
    const std::string& desktopPath() const noexcept { return desktopPath_; }
    std::int32_t id = 0;  // the registry's number for the application (Application.Id)

private:
    void emit(Node from, const char* interface, const char* member, const char* detail, std::int32_t detail1,
              std::int32_t detail2, char type, const void* value);
    void tellFocus();
    void tellVisibility();

    sd_bus* bus_;
    bool ok_ = false;
    std::array<Ref, 5> refs_;
    std::array<sd_bus_slot*, 16> slots_{};
    std::string uniqueName_;
    std::string desktopName_;
    std::string desktopPath_;
    AccessibleWindow window_{};
    std::string status_;
    bool told_ = false;  // window_ has been described once
    EventPacer valuePacer_{1000};
    EventPacer textPacer_{1000};
};

}  // namespace lumen::startup
