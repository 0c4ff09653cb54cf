// HiDPI on X11: the real window in a private Xvfb, with the scale declared as desktops declare it
// (the server's resources, a settings daemon, the environment), changed while the window is up,
// and too large for the screen; resources naming a file to include, which the window never opens. Every check of the window's pixels compares them with the frame
// composed at the chosen scale: exactly where the window is a whole multiple of 640 x 190, and
// within what a linear filter allows (plus 1 for its rounding) where that frame is reduced.
#include "launcher_channel.hpp"
#include "poll_until.hpp"
#include "progress_records.hpp"
#include "temp_dir.hpp"
#include "wayland_command.hpp"
#include "window_session.hpp"
#include "x_probe.hpp"
#include "xsettings_manager.hpp"

#include <lumen/startup/progress_message.hpp>
#include <lumen/startup/x_resources.hpp>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using lumen::startup::kBackgroundTestVariable;
using lumen::startup::kWindowTitle;
using lumen::startup::ProgressMessage;
using lumen::testing::ChildProcess;
using lumen::testing::endsWith;
using lumen::testing::expectedPicture;
using lumen::testing::LauncherChannel;
using lumen::testing::progressRecord;
using lumen::testing::showsFrame;
using lumen::testing::SpawnOptions;
using lumen::testing::XProbe;
using lumen::testing::XSetting;
using lumen::testing::XSettingsManager;

using Environment = std::vector<std::pair<std::string, std::string>>;

struct Area {
    int x, y, width, height;
};

// The window as the test expects to find it: its size in the screen's pixels, and the whole
// scale its frame is drawn at.
struct Expected {
    int width, height;
    std::uint32_t scale;
};

class X11Scale : public ::testing::Test {
protected:
    void open(int screenWidth, int screenHeight) {
        session_.emplace(screenWidth, screenHeight);
        ASSERT_TRUE(session_->ok()) << session_->error();
        ASSERT_TRUE(channel_.ok());
        x_.emplace(session_->display());
    }

    std::unique_ptr<ChildProcess> start(Environment env = {}) {
        return session_->start(
            SpawnOptions{.program = lumen::testing::startupProgram(), .setEnv = std::move(env),
                         .unsetEnv = {kBackgroundTestVariable, "GDK_SCALE", "SDL_VIDEO_X11_SCALING_FACTOR"}},
            &channel_);
    }

    // As a desktop session does at log-in, or a user later (xrdb -merge replaces the values it
    // names). Xvfb runs with -noreset, so the resources stay when xrdb's connection closes.
    ::testing::AssertionResult declare(const std::string& resources) {
        lumen::testing::TempDir dir;
        const std::string file = dir.path() + "/resources";
        std::ofstream(file) << resources;
        const auto r = lumen::testing::runCommand(
            {.argv = {"xrdb", "-merge", file}, .setEnv = {{"DISPLAY", session_->display()}}});
        if (r.ok()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "xrdb (x11-xserver-utils, see scripts/install-deps.sh): " << r.error;
    }

    // The server's resources replaced by `text` as it is, as any client may write them (xrdb would
    // run the preprocessor over an include line first).
    void setResources(const std::string& text) {
        Display* display = XOpenDisplay(session_->display().c_str());
        ASSERT_NE(display, nullptr);
        XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
        XCloseDisplay(display);
    }

    // The desktop's work area (_NET_WORKAREA on the root window), as a window manager with a panel
    // sets it.
    void setWorkArea(const Area& a) {
        Display* display = XOpenDisplay(session_->display().c_str());
        ASSERT_NE(display, nullptr);
        const long area[] = {a.x, a.y, a.width, a.height};
        XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WORKAREA", False),
                        XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(area), 4);
        XCloseDisplay(display);
    }

    // Waits for the window to take the expected size, then checks that it lies inside `area` and
    // shows the frame of `record` at the expected scale.
    void expectWindow(unsigned long window, const Expected& e, const Area& area, const ProgressMessage& record,
                      ChildProcess& child) {
        std::optional<XProbe::Size> size;
        EXPECT_TRUE(lumen::testing::pollUntil(
            [&] {
                size = x_->size(window);
                return size && size->width == e.width && size->height == e.height;
            },
            10s, 20ms))
            << "expected " << e.width << " x " << e.height << ", the window is "
            << (size ? std::to_string(size->width) + " x " + std::to_string(size->height) : "gone");
        const auto corner = x_->position(window);
        ASSERT_TRUE(corner.has_value());
        EXPECT_GE(corner->x, area.x);
        EXPECT_GE(corner->y, area.y);
        EXPECT_LE(corner->x + e.width, area.x + area.width) << "off the right of the usable area";
        EXPECT_LE(corner->y + e.height, area.y + area.height) << "off the bottom of the usable area";
        const bool exact = e.width == 640 * static_cast<int>(e.scale);
        send(record);
        EXPECT_TRUE(showsFrame(*x_, window, expectedPicture(record, e.scale), {e.width, e.height}, exact ? 0 : 1, 10s))
            << child.stderrText();
    }

    void send(const ProgressMessage& m) { ASSERT_TRUE(channel_.send(m)); }

    std::optional<lumen::testing::X11WindowSession> session_;
    std::optional<XProbe> x_;
    LauncherChannel channel_;
};

// --- What the desktop declares when the window starts -------------------------------------------

struct DeclaredCase {
    const char* name;
    int screenWidth, screenHeight;
    const char* resources;          // merged into the server's resources before the window starts
    std::vector<XSetting> settings;  // published by a settings daemon, when there are any
    Environment env;
    std::optional<Area> workArea = std::nullopt;
    Expected expected;
};
void PrintTo(const DeclaredCase& c, std::ostream* os) { *os << c.name; }

class X11DeclaredScale : public X11Scale, public ::testing::WithParamInterface<DeclaredCase> {};

// A desktop at scale 2 makes its windows twice as large in its pixels; the window follows, and
// draws its frame at that scale rather than enlarging the 1x one. A fractional scale gives the
// window its rounded size (halves up) and the frame of the next whole scale, reduced. A scale too
// large for the screen's usable area gives the largest window that fits it, inside it.
TEST_P(X11DeclaredScale, SizesPlacesAndDrawsTheWindowForIt) {
    const DeclaredCase& c = GetParam();
    open(c.screenWidth, c.screenHeight);
    if (c.resources != nullptr) {
        ASSERT_TRUE(declare(c.resources));
    }
    std::optional<XSettingsManager> daemon;
    if (!c.settings.empty()) {
        daemon.emplace(session_->display(), c.settings);
        ASSERT_TRUE(daemon->ok());
    }
    if (c.workArea) setWorkArea(*c.workArea);
    auto child = start(c.env);
    const auto window = x_->waitForWindow(kWindowTitle, 15s, true);
    ASSERT_TRUE(window.has_value()) << child->stderrText();
    const Area area = c.workArea.value_or(Area{0, 0, c.screenWidth, c.screenHeight});
    expectWindow(*window, c.expected, area, progressRecord(2, 5, "Compiling shaders"), *child);
    expectWindow(*window, c.expected, area, progressRecord(4, 5, "Almost there"), *child);
    channel_.close();
    EXPECT_TRUE(endsWith(*child, 10s, 0, ""));
}

const std::vector<XSetting> kNoSettings;

INSTANTIATE_TEST_SUITE_P(
    Sources, X11DeclaredScale,
    ::testing::Values(
        DeclaredCase{"NoneDeclared", 2048, 1536, nullptr, kNoSettings, {}, {}, {640, 190, 1}},
        // The server's resources.
        DeclaredCase{"Dpi96", 2048, 1536, "Xft.dpi: 96\n", kNoSettings, {}, {}, {640, 190, 1}},
        DeclaredCase{"Dpi192", 2048, 1536, "Xft.dpi: 192\n", kNoSettings, {}, {}, {1280, 380, 2}},
        DeclaredCase{"Dpi120", 2048, 1536, "Xft.dpi: 120\n", kNoSettings, {}, {}, {800, 238, 2}},
        DeclaredCase{"Dpi144", 2048, 1536, "Xft.dpi: 144\n", kNoSettings, {}, {}, {960, 285, 2}},
        // A settings daemon, among the strings it publishes.
        DeclaredCase{"DaemonScalingFactor2", 2048, 1536, nullptr,
                     {{"Net/ThemeName", std::string("Adwaita")}, {"Gdk/WindowScalingFactor", 2}}, {}, {},
                     {1280, 380, 2}},
        DeclaredCase{"DaemonDpi192", 2048, 1536, nullptr, {{"Xft/DPI", 192 * 1024}}, {}, {}, {1280, 380, 2}},
        DeclaredCase{"DaemonDpi144", 2048, 1536, nullptr, {{"Xft/DPI", 144 * 1024}}, {}, {}, {960, 285, 2}},
        // The environment.
        DeclaredCase{"GdkScale2", 2048, 1536, nullptr, kNoSettings, {{"GDK_SCALE", "2"}}, {}, {1280, 380, 2}},
        DeclaredCase{"SdlFactor1_5", 2048, 1536, nullptr, kNoSettings, {{"SDL_VIDEO_X11_SCALING_FACTOR", "1.5"}}, {},
                     {960, 285, 2}},
        // The order: SDL's variable, Xft.dpi, the daemon, GDK_SCALE.
        DeclaredCase{"SdlFactorOverResources", 2048, 1536, "Xft.dpi: 192\n", kNoSettings,
                     {{"SDL_VIDEO_X11_SCALING_FACTOR", "1"}}, {}, {640, 190, 1}},
        DeclaredCase{"ResourcesOverDaemon", 2048, 1536, "Xft.dpi: 96\n", {{"Gdk/WindowScalingFactor", 2}}, {}, {},
                     {640, 190, 1}},
        DeclaredCase{"DaemonScalingFactorOverItsDpi", 2048, 1536, nullptr,
                     {{"Xft/DPI", 192 * 1024}, {"Gdk/WindowScalingFactor", 1}}, {}, {}, {640, 190, 1}},
        DeclaredCase{"DaemonOverGdkScale", 2048, 1536, nullptr, {{"Gdk/WindowScalingFactor", 1}},
                     {{"GDK_SCALE", "2"}}, {}, {640, 190, 1}},
        // Too large for the screen: the largest scale at which the window fits.
        DeclaredCase{"GdkScale3On1280x1024", 1280, 1024, nullptr, kNoSettings, {{"GDK_SCALE", "3"}}, {},
                     {1280, 380, 2}},
        DeclaredCase{"Dpi9600On1280x1024", 1280, 1024, "Xft.dpi: 9600\n", kNoSettings, {}, {}, {1280, 380, 2}},
        DeclaredCase{"GdkScale3On1000x800", 1000, 800, nullptr, kNoSettings, {{"GDK_SCALE", "3"}}, {},
                     {1000, 297, 2}},
        DeclaredCase{"GdkScale3On2048x400", 2048, 400, nullptr, kNoSettings, {{"GDK_SCALE", "3"}}, {},
                     {1347, 400, 3}},
        // A panel's work area bounds the window and is where it is placed.
        DeclaredCase{"DaemonScalingFactor3BelowAPanel", 1280, 1024, nullptr, {{"Gdk/WindowScalingFactor", 3}}, {},
                     Area{0, 40, 1280, 984}, {1280, 380, 2}},
        DeclaredCase{"GdkScale2BesideADock", 1280, 1024, nullptr, kNoSettings, {{"GDK_SCALE", "2"}},
                     Area{100, 0, 1000, 1024}, {1000, 297, 2}}),
    [](const auto& p) { return std::string(p.param.name); });

// --- Changes while the window is up ------------------------------------------------------------

// What the desktop declares at one moment; each part is applied only where it is given.
struct Declaration {
    const char* resources = nullptr;                 // merged into the server's resources
    std::optional<std::vector<XSetting>> settings = std::nullopt;  // the daemon's list; nothing: no daemon
    std::optional<Area> workArea = std::nullopt;
    Expected expected;
};

struct ChangeCase {
    const char* name;
    Environment env;
    std::vector<Declaration> steps;  // the first before the window starts, the others while it is up
};
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class X11ScaleChange : public X11Scale, public ::testing::WithParamInterface<ChangeCase> {
protected:
    void apply(const Declaration& d) {
        if (d.resources != nullptr) {
            ASSERT_TRUE(declare(d.resources));
        }
        if (!d.settings) {
            daemon_.reset();  // the daemon exits: its window goes with it
        } else if (daemon_) {
            daemon_->publish(*d.settings);
        } else {
            daemon_.emplace(session_->display(), *d.settings);
            ASSERT_TRUE(daemon_->ok());
        }
        if (d.workArea) setWorkArea(*d.workArea);
    }

    std::optional<XSettingsManager> daemon_;
};

// The desktop's scale changes while the window is up, up and back down, through each place it is
// declared: the window takes the new size and place and draws its frame at the new scale.
TEST_P(X11ScaleChange, TheWindowFollowsInBothDirections) {
    const ChangeCase& c = GetParam();
    constexpr int kScreenWidth = 1280;
    constexpr int kScreenHeight = 1024;
    open(kScreenWidth, kScreenHeight);
    apply(c.steps.front());
    auto child = start(c.env);
    const auto window = x_->waitForWindow(kWindowTitle, 15s, true);
    ASSERT_TRUE(window.has_value()) << child->stderrText();
    Area area{0, 0, kScreenWidth, kScreenHeight};
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const Declaration& step = c.steps[i];
        if (i > 0) apply(step);
        if (step.workArea) area = *step.workArea;
        expectWindow(*window, step.expected, area, progressRecord(static_cast<std::uint32_t>(i + 1), 4, "Step"),
                     *child);
    }
    channel_.close();
    EXPECT_TRUE(endsWith(*child, 10s, 0, ""));
}

const Area kWholeScreen{0, 0, 1280, 1024};

INSTANTIATE_TEST_SUITE_P(
    Sources, X11ScaleChange,
    ::testing::Values(
        ChangeCase{"Resources",
                   {},
                   {{.resources = "Xft.dpi: 96\n", .expected = {640, 190, 1}},
                    {.resources = "Xft.dpi: 192\n", .expected = {1280, 380, 2}},
                    {.resources = "Xft.dpi: 96\n", .expected = {640, 190, 1}}}},
        ChangeCase{"DaemonScalingFactor",
                   {},
                   {{.settings = std::vector<XSetting>{{"Gdk/WindowScalingFactor", 1}}, .expected = {640, 190, 1}},
                    {.settings = std::vector<XSetting>{{"Gdk/WindowScalingFactor", 2}}, .expected = {1280, 380, 2}},
                    {.settings = std::vector<XSetting>{{"Gdk/WindowScalingFactor", 1}}, .expected = {640, 190, 1}}}},
        ChangeCase{"DaemonDpi",
                   {},
                   {{.settings = std::vector<XSetting>{{"Xft/DPI", 96 * 1024}}, .expected = {640, 190, 1}},
                    {.settings = std::vector<XSetting>{{"Xft/DPI", 144 * 1024}}, .expected = {960, 285, 2}},
                    {.settings = std::vector<XSetting>{{"Xft/DPI", 96 * 1024}}, .expected = {640, 190, 1}}}},
        ChangeCase{"DaemonComesAndGoes",
                   {},
                   {{.expected = {640, 190, 1}},
                    {.settings = std::vector<XSetting>{{"Gdk/WindowScalingFactor", 2}}, .expected = {1280, 380, 2}},
                    {.expected = {640, 190, 1}}}},
        ChangeCase{"WorkArea",
                   {{"GDK_SCALE", "2"}},
                   {{.workArea = kWholeScreen, .expected = {1280, 380, 2}},
                    {.workArea = Area{0, 0, 1000, 1024}, .expected = {1000, 297, 2}},
                    {.workArea = kWholeScreen, .expected = {1280, 380, 2}}}}),
    [](const auto& p) { return std::string(p.param.name); });

// Resources longer than any desktop's are not read at all: read in part, they could end inside a
// line and give a wrong value.
TEST_F(X11Scale, ResourcesLongerThanADesktopsDeclareNothing) {
    open(2048, 1536);
    std::string text = "Xft.dpi: 192\n";
    text.resize(lumen::startup::kLongestResourceText + 1, '\n');
    setResources(text);
    auto child = start();
    const auto window = x_->waitForWindow(kWindowTitle, 15s, true);
    ASSERT_TRUE(window.has_value()) << child->stderrText();
    expectWindow(*window, {640, 190, 1}, {0, 0, 2048, 1536}, progressRecord(2, 5, "Long resources"), *child);
    channel_.close();
    EXPECT_TRUE(endsWith(*child, 10s, 0, ""));
}

// --- Resources naming a file to include --------------------------------------------------------

// What an include line in the resources names. Xlib's resource manager opens it while reading
// them: a FIFO blocks that open until a writer comes; a huge file is read whole (and this one,
// read, would declare another scale); a device and a missing file are the other things a path
// names. The window reads the resources' own text only.
enum class Included { fifo, device, hugeFile, missingFile };

struct IncludeCase {
    const char* name;
    Included included;
    bool whileUp;  // the include arrives while the window is up, rather than before it starts
    Environment env = {};
};
void PrintTo(const IncludeCase& c, std::ostream* os) { *os << c.name; }

class X11ResourceInclude : public X11Scale, public ::testing::WithParamInterface<IncludeCase> {
protected:
    // The path for `included`, made in `dir_`.
    std::string make(Included included) {
        const std::string path = (dir_ / "included").string();
        switch (included) {
            case Included::fifo:
                EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << std::strerror(errno);
                return path;
            case Included::device:
                return "/dev/zero";
            case Included::hugeFile: {
                std::ofstream(path) << "Xft.dpi: 96\n";
                std::error_code ec;
                std::filesystem::resize_file(path, std::uintmax_t{512} << 20, ec);  // sparse
                EXPECT_FALSE(ec) << ec.message();
                return path;
            }
            case Included::missingFile:
                return path;
        }
        return path;
    }

    lumen::testing::TempDir dir_;
};

// Resources that declare scale 2 and then include a file: the window takes the scale from the
// text, whether the include is there when it starts (where SDL and the cursor theme read the
// resources too) or comes while it is up, and keeps drawing and ends when its channel does. The
// FIFO has had no reader at all.
TEST_P(X11ResourceInclude, IsNeverOpened) {
    const IncludeCase& c = GetParam();
    open(2048, 1536);
    const std::string path = make(c.included);
    const std::string includes = "Xft.dpi: 192\n#include \"" + path + "\"\n";
    setResources(c.whileUp ? "Xft.dpi: 96\n" : includes);
    auto child = start(c.env);
    const auto window = x_->waitForWindow(kWindowTitle, 15s, true);
    ASSERT_TRUE(window.has_value()) << child->stderrText();
    const Area screen{0, 0, 2048, 1536};
    if (c.whileUp) {
        expectWindow(*window, {640, 190, 1}, screen, progressRecord(1, 4, "Before"), *child);
        setResources(includes);
    }
    expectWindow(*window, {1280, 380, 2}, screen, progressRecord(2, 4, "Included"), *child);
    expectWindow(*window, {1280, 380, 2}, screen, progressRecord(3, 4, "Still drawing"), *child);
    if (c.included == Included::fifo) {
        // Opening a FIFO to write without blocking fails (ENXIO) while no one has it open to read.
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        EXPECT_EQ(writer, -1) << "the FIFO has a reader";
        if (writer >= 0) ::close(writer);
    }
    channel_.close();
    EXPECT_TRUE(endsWith(*child, 10s, 0, ""));
}

INSTANTIATE_TEST_SUITE_P(Files, X11ResourceInclude,
                         ::testing::Values(IncludeCase{"FifoAtStart", Included::fifo, false},
                                           IncludeCase{"DeviceAtStart", Included::device, false},
                                           IncludeCase{"HugeFileAtStart", Included::hugeFile, false},
                                           IncludeCase{"MissingFileAtStart", Included::missingFile, false},
                                           // SDL then leaves the resources alone for its scale;
                                           // the cursor theme's look-up still reads them.
                                           IncludeCase{"FifoAtStartWithScalingFactor", Included::fifo, false,
                                                       {{"SDL_VIDEO_X11_SCALING_FACTOR", "2"}}},
                                           IncludeCase{"FifoWhileUp", Included::fifo, true},
                                           IncludeCase{"DeviceWhileUp", Included::device, true},
                                           IncludeCase{"HugeFileWhileUp", Included::hugeFile, true},
                                           IncludeCase{"MissingFileWhileUp", Included::missingFile, true}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
