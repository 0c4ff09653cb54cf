// GNOME's compositor, mutter, headless for window tests and benchmarks: a private mutter
// (--headless --no-x11, one virtual monitor of 1024 x 768 logical pixels) on a private session bus
// of its own, in its own runtime directory. Without GNOME Shell there is no screenshot tool, so
// tests learn what mutter shows from mutter itself: its debug log says when it shows, hides and
// forgets a window and where it puts it, and its remote desktop interface types the keyboard
// shortcut that asks the focused window to close and moves and presses a virtual pointer.
//   MutterCompositor m; if (!m.ok()) LUMEN_SKIP_OR_FAIL(m.error());
//   ... start a client on m.displayPath() ...; EXPECT_TRUE(pollUntil([&] { return m.windowVisible(); }, 15s, 20ms));
#pragma once

#include "wayland_compositor.hpp"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <sys/types.h>
#include <vector>

namespace lumen::testing {

class MutterCompositor final : public WaylandCompositor {
public:
    // At `scale` the virtual monitor has 1024 x 768 logical pixels in 1024 scale x 768 scale
    // physical ones (2048 x 1536 at 2): mutter is asked for that scale through its display
    // configuration interface once it runs. A scale mutter does not offer for that monitor (its
    // default layout offers whole ones only: 1 and 2 for 2048 x 1536) leaves it not ok(), saying so.
    explicit MutterCompositor(double scale = 1);
    // Stops mutter, then its bus, then anything either of them started that is still there.
    ~MutterCompositor() override;

    // Always false: mutter takes pictures only for GNOME Shell (error() says so).
    bool screenshotFile(const std::string& path) override;

    // Whether mutter shows a top-level window now. A private mutter serves one test's clients, so
    // any window it shows is theirs; its log names windows by number, not by title.
    bool windowVisible() const;
    // Alt+F4 on a virtual keyboard, mutter's shortcut for closing the focused window (a new window
    // gets the focus when it maps); mutter sends that window xdg_toplevel.close. False, with
    // error() set, when the keys could not be typed (see typeKeys).
    bool requestClose() { return typeKeys({kAltL, kF4}); }
    // Presses the keys (X keysyms) in order on a virtual keyboard and lets them go in reverse
    // order. The keyboard appears to clients with the first keys typed and stays until mutter
    // stops. False, with error() set, when they could not be typed.
    bool typeKeys(const std::vector<unsigned>& keysyms);

    // The virtual pointer, moved by (dx, dy) logical pixels from where it is (mutter starts it in
    // the middle of the monitor), and its `button` (a Linux input code, BTN_LEFT 0x110) pressed or
    // let go. False, with error() set, when mutter would not take it.
    bool movePointer(double dx, double dy);
    bool pressButton(int button, bool pressed);
    // Where mutter last put the top-left corner of a window, in logical pixels, from its log;
    // nothing before it placed one.
    std::optional<std::pair<int, int>> lastWindowPosition() const;

    static constexpr int kButtonLeft = 0x110;
    static constexpr int kButtonRight = 0x111;
    static constexpr unsigned kAltL = 0xffe9;    // XK_Alt_L
    static constexpr unsigned kF4 = 0xffc1;      // XK_F4
    static constexpr unsigned kShiftL = 0xffe1;  // XK_Shift_L

private:
    // One process a test started, remembered with its start time so that a number the system has
    // since given to another process is never signalled.
    struct Started {
        pid_t pid;
        unsigned long long startTime;
    };
    static std::vector<Started> descendantsOf(pid_t pid);

    // The remote desktop session that types, created on first use (mutter ties it to the bus
    // connection that created it, and removes its keyboard when it ends).
    struct RemoteDesktop;
    std::unique_ptr<RemoteDesktop> remote_;
    bool startRemoteDesktop();
    template <class Append>
    bool notify(const char* method, Append append);
    static void killIfStillThere(const std::vector<Started>& processes);
    // The monitor at `scale`; false with error_ set when mutter would not.
    bool applyScale(double scale);

    TempDir runtimeDir_;
    std::string busAddress_;
    std::unique_ptr<ChildProcess> bus_;
};

}  // namespace lumen::testing
