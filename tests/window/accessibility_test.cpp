// The real lumen-startup as a screen reader meets it: a private accessibility stack per test
// (tests/support/accessibility_session.hpp: session bus, at-spi-bus-launcher, the accessibility
// bus and its registry), the window under a private Xvfb or weston, and
// tests/window/accessibility_client.py, which asks the registry what a screen reader asks
// (pyatspi) and prints what it finds and hears. Where accessibility cannot be had, the window
// must start, look and end exactly as without it.
#include "accessibility_session.hpp"
#include "launcher_channel.hpp"
#include "missing_tool.hpp"
#include "poll_until.hpp"
#include "progress_records.hpp"
#include "read_whole_file.hpp"
#include "temp_dir.hpp"
#include "wayland_compositor.hpp"
#include "window_session.hpp"
#include "x_probe.hpp"

#include <lumen/startup/frame_layout.hpp>
#include <lumen/startup/progress_message.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using lumen::startup::kBackgroundTestVariable;
using lumen::startup::kWindowTitle;
using lumen::startup::ProgressMessage;
using lumen::testing::AccessibilityEvent;
using lumen::testing::AccessibilitySession;
using lumen::testing::ChildProcess;
using lumen::testing::readWholeFile;
using lumen::testing::clientEvents;
using lumen::testing::clientFacts;
using lumen::testing::endsWith;
using lumen::testing::Environment;
using lumen::testing::LauncherChannel;
using lumen::testing::pollUntil;
using lumen::testing::processState;
using lumen::testing::progressRecord;
using lumen::testing::SpawnOptions;
using lumen::testing::XProbe;
using Facts = std::map<std::string, std::string>;
using Piece = AccessibilitySession::Piece;
using Start = AccessibilitySession::Start;

const std::string kTitle = kWindowTitle;

std::string describe(const Facts& facts) {
    std::ostringstream out;
    for (const auto& [key, value] : facts) out << "\n  " << key << " = " << value;
    return out.str();
}

std::string describe(const std::vector<AccessibilityEvent>& events) {
    std::ostringstream out;
    for (const auto& e : events) {
        out << "\n  " << e.milliseconds << " ms " << e.type << " from " << e.role << " '" << e.name << "' "
            << e.detail1 << " " << e.detail2 << " [" << e.data << "]";
    }
    return out.str();
}

// Every path under `dir`, for "the window created nothing there".
std::vector<std::string> filesUnder(const std::string& dir) {
    std::vector<std::string> paths;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
        paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

// "x y width height" of the client's extents.
struct Box {
    int x = 0, y = 0, width = 0, height = 0;
};
std::optional<Box> box(const Facts& facts, const std::string& key) {
    const auto it = facts.find(key);
    if (it == facts.end()) return std::nullopt;
    std::istringstream in(it->second);
    Box b;
    if (!(in >> b.x >> b.y >> b.width >> b.height)) return std::nullopt;
    return b;
}

bool hasState(const Facts& facts, const std::string& key, const std::string& state) {
    const auto it = facts.find(key + ".states");
    if (it == facts.end()) return false;
    std::istringstream in(it->second);
    std::string s;
    while (in >> s) {
        if (s == state) return true;
    }
    return false;
}

std::optional<double> number(const Facts& facts, const std::string& key) {
    const auto it = facts.find(key);
    if (it == facts.end()) return std::nullopt;
    try {
        return std::stod(it->second);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A client listening in the background: its output collects in a file of the test's own.
class EventLog {
public:
    explicit EventLog(const AccessibilitySession& a11y, std::chrono::seconds listen = 60s)
        : path_(dir_.path() + "/events"),
          client_(a11y.startClient({"events", kTitle, std::to_string(listen.count())}, path_)) {}

    // True once the client listens (it printed "ready"); false when it ended or took too long.
    ::testing::AssertionResult ready() {
        if (pollUntil([&] { return output().find("ready\n") != std::string::npos || !client_->running(); }, 20s, 20ms) &&
            output().find("ready\n") != std::string::npos) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the client is not listening; it printed:\n"
                                             << output() << "\nand on standard error:\n" << client_->stderrText();
    }
    std::string output() const { return readWholeFile(path_); }
    std::vector<AccessibilityEvent> events() const { return clientEvents(output()); }
    // How many events were heard so far: waitFor(..., mark()) looks only at later ones.
    std::size_t mark() const { return events().size(); }

    // Waits until an event (the `from`th or a later one) matches `wanted`.
    template <class Wanted>
    ::testing::AssertionResult waitFor(const std::string& what, Wanted wanted, std::size_t from = 0,
                                       std::chrono::milliseconds timeout = 10s) {
        if (pollUntil(
                [&] {
                    const auto all = events();
                    return all.size() > from && std::any_of(all.begin() + static_cast<std::ptrdiff_t>(from), all.end(), wanted);
                },
                timeout, 20ms)) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "no " << what << " within " << timeout.count()
                                             << " ms; the client heard:" << describe(events())
                                             << "\nstandard error:\n" << client_->stderrText();
    }

private:
    lumen::testing::TempDir dir_;
    std::string path_;
    std::unique_ptr<ChildProcess> client_;
};

// A test whose machine lacks a piece of the stack skips and says which (under CI it fails); the
// macro must be called from the test body itself to end it.
#define START_ACCESSIBILITY_OR_SKIP(start)                                              \
    do {                                                                                \
        a11y_ = std::make_unique<AccessibilitySession>(start);                          \
        if (!a11y_->ok()) LUMEN_SKIP_OR_FAIL("no accessibility stack: " << a11y_->error()); \
    } while (false)

class AccessibilityWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(x11_.ok()) << x11_.error();
        ASSERT_TRUE(channel_.ok());
    }

    // The window under the private Xvfb, a client of the accessibility session; `extra` wins
    // over the session's variables.
    std::unique_ptr<ChildProcess> startWindow(const Environment& extra = {}) {
        Environment env = a11y_->environment();
        for (const auto& kv : extra) {
            std::erase_if(env, [&](const auto& e) { return e.first == kv.first; });
            env.push_back(kv);
        }
        std::vector<std::string> unset = AccessibilitySession::foreignVariables();
        unset.push_back(kBackgroundTestVariable);
        std::erase_if(unset, [](const std::string& name) { return name == "DISPLAY"; });
        return x11_.start(SpawnOptions{.setEnv = std::move(env), .unsetEnv = std::move(unset)}, &channel_);
    }
    // The window's frame is on the screen.
    ::testing::AssertionResult shown(ChildProcess& window) {
        XProbe x(x11_.display());
        if (x.waitForWindow(kWindowTitle, 15s, true)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the window was not shown; standard error:\n" << window.stderrText();
    }
    void send(const ProgressMessage& m) { ASSERT_TRUE(channel_.send(m)); }

    // What the client finds, asked again until `wanted` holds of it (the window answers from
    // its own thread, a record or a registration may still be on its way) or 15 s pass.
    template <class Wanted>
    Facts findUntil(Wanted wanted, std::chrono::milliseconds timeout = 15s) {
        Facts facts;
        pollUntil(
            [&] {
                facts = clientFacts(a11y_->client({"find", kTitle, "2"}).output);
                return facts.count("found") != 0 && wanted(facts);
            },
            timeout, 50ms);
        return facts;
    }
    Facts findStatus(const std::string& status, std::chrono::milliseconds timeout = 15s) {
        return findUntil([&](const Facts& f) { return f.count("child0.name") && f.at("child0.name") == status; },
                         timeout);
    }
    // The client finds the frame with `status` on its status line.
    ::testing::AssertionResult findsStatus(const std::string& status, std::chrono::milliseconds timeout = 15s) {
        const Facts f = findStatus(status, timeout);
        if (f.count("found") && f.count("child0.name") && f.at("child0.name") == status) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << "the client did not find the frame with '" << status << "':"
                                             << describe(f);
    }

    lumen::testing::X11WindowSession x11_;
    LauncherChannel channel_;
    std::unique_ptr<AccessibilitySession> a11y_;
};

// --- The harness itself, before any window --------------------------------------------------------

// The stack comes up by activation alone, answers a screen reader with an empty desktop, is
// switched on as a screen reader switches it on, and leaves no process and no file behind.
TEST(AccessibilitySessionHarness, RegistryAloneAnswersAndTeardownEndsEveryProcess) {
    std::string root;
    std::vector<pid_t> started;
    {
        AccessibilitySession a11y(Start::Disabled);
        if (!a11y.ok()) LUMEN_SKIP_OR_FAIL("no accessibility stack: " << a11y.error());
        EXPECT_EQ(a11y.property("IsEnabled"), false);
        ASSERT_TRUE(a11y.setProperty("IsEnabled", true));
        EXPECT_EQ(a11y.property("IsEnabled"), true);
        EXPECT_EQ(a11y.property("ScreenReaderEnabled"), false);

        const auto r = a11y.client({"apps"});
        ASSERT_TRUE(r.ok()) << r.error;
        const Facts facts = clientFacts(r.output);
        EXPECT_EQ(facts.count("desktop.role") ? facts.at("desktop.role") : "", "desktop frame") << describe(facts);
        EXPECT_EQ(facts.count("desktop.children") ? facts.at("desktop.children") : "", "0") << describe(facts);

        for (const Piece piece : {Piece::SessionBus, Piece::BusLauncher, Piece::AccessibilityBus, Piece::Registry}) {
            EXPECT_EQ(a11y.processesOf(piece).size(), 1u) << "piece " << static_cast<int>(piece);
        }
        started = a11y.processes();
        root = std::filesystem::path(a11y.runtimeDir()).parent_path();
        // A frozen piece must still be ended.
        ASSERT_TRUE(a11y.freeze(Piece::Registry));
    }
    for (const pid_t pid : started) {
        const std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat");
        EXPECT_TRUE(stat.empty() || stat.find(") Z") != std::string::npos) << "left running: " << stat;
    }
    EXPECT_FALSE(std::filesystem::exists(root)) << root;
}

// A test that dies runs no destructor; its stack must not outlive it all the same (a test that
// ended by an uncaught exception left all four processes running).
TEST(AccessibilitySessionHarness, StackEndsWithATestThatDies) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t test = fork();
    ASSERT_GE(test, 0);
    if (test == 0) {
        close(fds[0]);
        AccessibilitySession a11y(Start::Enabled);
        const std::string said = (a11y.ok() ? "ok " : "error ") + (a11y.ok() ? a11y.mark() : a11y.error());
        if (write(fds[1], said.data(), said.size()) < 0) _exit(1);
        raise(SIGKILL);
    }
    close(fds[1]);
    std::string said;
    char buffer[512];
    ssize_t n = 0;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(test, &status, 0);
    if (said.rfind("ok ", 0) != 0) LUMEN_SKIP_OR_FAIL("no accessibility stack: " << said);
    const std::string mark = said.substr(3);
    std::error_code ec;
    std::filesystem::remove_all(mark, ec);  // the dead test's private directory
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(pollUntil([&] { return AccessibilitySession::processesMarked(mark).empty(); }, 10s, 20ms))
        << AccessibilitySession::processesMarked(mark).size() << " processes of the dead test's stack still run";
    // Whatever still runs (a fault) is ended here rather than left on the machine.
    for (const pid_t pid : AccessibilitySession::processesMarked(mark)) kill(pid, SIGKILL);
}

// --- What a screen reader finds -------------------------------------------------------------------

struct BarCase {
    const char* name;
    std::uint64_t completed, total;
    std::string_view text;   // the record's raw bytes
    const char* status;      // the status line's name and text, UTF-8
    double value;
    bool indeterminate;
};
void PrintTo(const BarCase& c, std::ostream* os) { *os << c.name; }

class AccessibilityBar : public AccessibilityWindow, public ::testing::WithParamInterface<BarCase> {};

// The frame's three children in order: the status line (with the record's text, converted),
// the bar (its value a percentage of the total, indeterminate while the total is unknown) and
// the hint; the status line labels the bar.
TEST_P(AccessibilityBar, ReadsTheRecordAsAScreenReaderDoes) {
    const BarCase& c = GetParam();
    START_ACCESSIBILITY_OR_SKIP(Start::Enabled);
    auto window = startWindow();
    send(progressRecord(c.completed, c.total, c.text));
    ASSERT_TRUE(shown(*window));

    const Facts f = findStatus(c.status);
    ASSERT_EQ(f.count("found"), 1u) << "the client did not find the frame:" << describe(f);
    EXPECT_EQ(f.at("frame.children"), "3") << describe(f);
    EXPECT_EQ(f.at("child0.role"), "label") << describe(f);
    EXPECT_EQ(f.at("child0.name"), c.status) << describe(f);
    EXPECT_EQ(f.count("child0.text") ? f.at("child0.text") : "<no Text>", c.status) << describe(f);
    EXPECT_EQ(f.at("child0.relations"), "label for:progress bar") << describe(f);
    EXPECT_EQ(f.at("child1.role"), "progress bar") << describe(f);
    EXPECT_EQ(f.at("child1.relations"), "labelled by:label") << describe(f);
    EXPECT_EQ(number(f, "child1.value"), c.value) << describe(f);
    EXPECT_EQ(number(f, "child1.minimum"), 0.0) << describe(f);
    EXPECT_EQ(number(f, "child1.maximum"), 100.0) << describe(f);
    EXPECT_EQ(hasState(f, "child1", "indeterminate"), c.indeterminate) << describe(f);
    EXPECT_EQ(f.at("child2.role"), "label") << describe(f);
    EXPECT_EQ(f.at("child2.name"), "Please wait...") << describe(f);
    EXPECT_EQ(f.count("child2.text") ? f.at("child2.text") : "<no Text>", "Please wait...") << describe(f);

    channel_.close();
    EXPECT_TRUE(endsWith(*window, 10s, 0, ""));
}

INSTANTIATE_TEST_SUITE_P(
    Records, AccessibilityBar,
    ::testing::Values(BarCase{"Quarter", 1, 4, "Loading textures", "Loading textures", 25.0, false},
                      BarCase{"Third", 1, 3, "Compiling shaders", "Compiling shaders", 100.0 * 1 / 3, false},
                      BarCase{"BeyondTheTotal", 9, 3, "Done", "Done", 100.0, false},
                      BarCase{"UnknownTotal", 0, 0, "Looking for saved games", "Looking for saved games", 0.0, true},
                      BarCase{"UnknownTotalSomeDone", 5, 0, "Still looking", "Still looking", 0.0, true},
                      BarCase{"Latin1Text", 2, 4, "Caf\xe9 cr\xe8me \xbd", "Caf\xc3\xa9 cr\xc3\xa8me \xc2\xbd", 50.0, false},
                      BarCase{"FirstLineOnly", 2, 4, "first line\nsecond line", "first line", 50.0, false},
                      BarCase{"ZeroBytesDropped", 2, 4, std::string_view("a\0b\0c", 5), "abc", 50.0, false}),
    [](const auto& p) { return std::string(p.param.name); });

enum class Display { X11, Weston };
void PrintTo(Display d, std::ostream* os) { *os << (d == Display::X11 ? "X11" : "Weston"); }

class AccessibilityFrame : public AccessibilityWindow, public ::testing::WithParamInterface<Display> {};

// The application and its one frame, found by the window's title, with the states of a shown
// window and extents in the window's own pixels (on Wayland a window knows no other).
TEST_P(AccessibilityFrame, FoundByTitleWithItsStatesAndExtents) {
    START_ACCESSIBILITY_OR_SKIP(Start::Enabled);
    std::unique_ptr<lumen::testing::WestonCompositor> weston;
    std::unique_ptr<ChildProcess> window;
    const auto record = progressRecord(1, 2, "Unpacking");
    if (GetParam() == Display::X11) {
        window = startWindow();
        send(record);
        ASSERT_TRUE(shown(*window));
    } else {
        weston = std::make_unique<lumen::testing::WestonCompositor>();
        if (!weston->ok()) LUMEN_SKIP_OR_FAIL("no headless compositor: " << weston->error());
        SpawnOptions options{.setEnv = {{"SDL_VIDEO_DRIVER", "wayland"}}, .unsetEnv = {kBackgroundTestVariable}};
        lumen::testing::useWaylandSession(options, *weston, a11y_->runtimeDir());
        for (const auto& kv : a11y_->environment()) options.setEnv.push_back(kv);
        options.unsetEnv.push_back("AT_SPI_BUS_ADDRESS");
        window = lumen::testing::startWindow(std::move(options), &channel_);
        send(record);
        ASSERT_TRUE(lumen::testing::showsFrame(*weston, lumen::testing::expectedPicture(record), 15s))
            << window->stderrText();
    }

    const Facts f = findUntil([](const Facts& facts) { return hasState(facts, "frame", "showing"); });
    ASSERT_EQ(f.count("found"), 1u) << "the client did not find a shown frame:" << describe(f);
    EXPECT_EQ(f.at("application.role"), "application") << describe(f);
    EXPECT_EQ(f.at("application.name"), "lumen-startup") << describe(f);
    EXPECT_EQ(f.at("application.children"), "1") << describe(f);
    EXPECT_EQ(f.at("frame.role"), "frame") << describe(f);
    EXPECT_EQ(f.at("frame.name"), kTitle) << describe(f);
    for (const char* state : {"enabled", "sensitive", "visible", "showing"}) {
        EXPECT_TRUE(hasState(f, "frame", state)) << state << describe(f);
    }
    // Where each part is drawn, in the window's pixels (the window is the 1x frame here).
    const std::pair<const char*, lumen::ui::Rect> parts[] = {{"frame", {0, 0, 640, 190}},
                                                             {"child0", lumen::startup::kStatusBox},
                                                             {"child1", lumen::startup::kTrackBox},
                                                             {"child2", lumen::startup::kHintBox}};
    for (const auto& [key, rect] : parts) {
        const auto b = box(f, std::string(key) + ".extents");
        ASSERT_TRUE(b) << key << describe(f);
        EXPECT_EQ(b->x, rect.x) << key;
        EXPECT_EQ(b->y, rect.y) << key;
        EXPECT_EQ(b->width, rect.width) << key;
        EXPECT_EQ(b->height, rect.height) << key;
    }

    channel_.close();
    EXPECT_TRUE(endsWith(*window, 10s, 0, ""));
}

INSTANTIATE_TEST_SUITE_P(Displays, AccessibilityFrame, ::testing::Values(Display::X11, Display::Weston),
                         [](const auto& p) { return p.param == Display::X11 ? "X11" : "Weston"; });

// --- What a screen reader hears -------------------------------------------------------------------

auto ofType(const std::string& type) {
    return [type](const AccessibilityEvent& e) { return e.type == type; };
}

// A record changes the bar's value and the status line's name, and the new text is announced.
TEST_F(AccessibilityWindow, ValueAndNameChangesArriveWithTheRecords) {
    START_ACCESSIBILITY_OR_SKIP(Start::Enabled);
    auto window = startWindow();
    send(progressRecord(1, 4, "Step one"));
    ASSERT_TRUE(shown(*window));
    ASSERT_TRUE(findsStatus("Step one"));
    EventLog log(*a11y_);
    ASSERT_TRUE(log.ready());

    send(progressRecord(3, 4, "Step three"));
    EXPECT_TRUE(log.waitFor("value change from the bar", [](const AccessibilityEvent& e) {
        return e.type == "object:property-change:accessible-value" && e.role == "progress bar";
    }));
    EXPECT_TRUE(log.waitFor("name change of the status line", [](const AccessibilityEvent& e) {
        return e.type == "object:property-change:accessible-name" && e.role == "label" && e.name == "Step three";
    }));
    EXPECT_TRUE(log.waitFor("announcement of the new text", [](const AccessibilityEvent& e) {
        return e.type == "object:announcement" && e.data == "Step three";
    }));
    const Facts f = findUntil([](const Facts& facts) { return number(facts, "child1.value") == 75.0; });
    EXPECT_EQ(number(f, "child1.value"), 75.0) << describe(f);

    channel_.close();
    EXPECT_TRUE(endsWith(*window, 10s, 0, ""));
}

// A launcher reporting fast must not flood a screen reader: twenty records over a second give a
// few value changes and announcements, not twenty, and the last of each tells the final state.
// (50 ms apart, so that the window reads them one by one rather than only the newest of a batch.)
TEST_F(AccessibilityWindow, BurstOfRecordsIsHeardAFewTimesEndingOnTheLast) {
    START_ACCESSIBILITY_OR_SKIP(Start::Enabled);
    auto window = startWindow();
    send(progressRecord(0, 20, "Step 0"));
    ASSERT_TRUE(shown(*window));
    ASSERT_TRUE(findsStatus("Step 0"));
    EventLog log(*a11y_);
    ASSERT_TRUE(log.ready());

    for (int i = 1; i <= 20; ++i) {
        send(progressRecord(static_cast<std::uint64_t>(i), 20, "Step " + std::to_string(i)));
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(log.waitFor("announcement of the last text", [](const AccessibilityEvent& e) {
        return e.type == "object:announcement" && e.data == "Step 20";
    }));
    ASSERT_TRUE(log.waitFor("value change to the last value", [](const AccessibilityEvent& e) {
        return e.type == "object:property-change:accessible-value" && e.data == "100.0";
    }));
    // Whatever was still held back has had its second to go out.
    std::this_thread::sleep_for(2s);
    const auto events = log.events();
    const auto values = std::count_if(events.begin(), events.end(), ofType("object:property-change:accessible-value"));
    const auto announcements = std::count_if(events.begin(), events.end(), ofType("object:announcement"));
    EXPECT_LE(values, 4) << describe(events);
    EXPECT_LE(announcements, 4) << describe(events);
    EXPECT_EQ(std::find_if(events.rbegin(), events.rend(), ofType("object:announcement"))->data, "Step 20")
        << describe(events);

    channel_.close();
    EXPECT_TRUE(endsWith(*window, 10s, 0, ""));
}

// A change that comes right after an event, while the window holds its events back, is not
// lost: it is sent once the second is over. (The record is sent as soon as the first event is
// heard, well within that second.)
TEST_F(AccessibilityWindow, AChangeHeldBackIsSentLater) {
    START_ACCESSIBILITY_OR_SKIP(Start::Enabled);
    auto window = startWindow();
    send(progressRecord(1, 4, "First"));
    ASSERT_TRUE(shown(*window));
    ASSERT_TRUE(findsStatus("First"));
    EventLog log(*a11y_);
    ASSERT_TRUE(log.ready());

    send(progressRecord(2, 4, "Second"));
    ASSERT_TRUE(log.waitFor("announcement of the second text", [](const AccessibilityEvent& e) {
        return e.type == "object:announcement" && e.data == "Second";
    }));
    // The value the client read for this event is 50 only if it read it before the next record.
    ASSERT_TRUE(log.waitFor("value change to the second value", [](const AccessibilityEvent& e) {
        return e.type == "object:property-change:accessible-value" && e.data == "50.0";
    }));
    const std::size_t from = log.mark();
    send(progressRecord(3, 4, "Third"));
    EXPECT_TRUE(log.waitFor("announcement held back, then sent", [](const AccessibilityEvent& e) {
        return e.type == "object:announcement" && e.data == "Third";
    }, from));
    EXPECT_TRUE(log.waitFor("value change held back, then sent", [](const AccessibilityEvent& e) {
        return e.type == "object:property-change:accessible-value" && e.data == "75.0";
    }, from));

    channel_.close();
    EXPECT_TRUE(endsWith(*window, 10s, 0, ""));
}

// The user closing the window only hides it; a screen reader hears the frame go.
TEST_F(AccessibilityWindow, HiddenWindowLeavesTheApplication) {
    START_ACCESSIBILITY_OR_SKIP(Start::Enabled);
    auto window = startWindow();
    send(progressRecord(1, 2, "Working"));
    ASSERT_TRUE(shown(*window));
    ASSERT_TRUE(findsStatus("Working"));
    EventLog log(*a11y_);
    ASSERT_TRUE(log.ready());

    XProbe x(x11_.display());
    const auto id = x.findWindow(kWindowTitle);
    ASSERT_TRUE(id.has_value());
    x.requestClose(*id);
    ASSERT_TRUE(x.waitHidden(kWindowTitle, 10s));
    EXPECT_TRUE(log.waitFor("children-changed remove on the application", [](const AccessibilityEvent& e) {
        return e.type == "object:children-changed:remove" && e.role == "application";
    }));
    for (const std::string state : {"showing", "visible"}) {
        EXPECT_TRUE(log.waitFor(state + " false on the frame", [&](const AccessibilityEvent& e) {
            return e.type == "object:state-changed:" + state && e.role == "frame" && e.detail1 == "0";
        }));
    }
    // The application stays, without a window to offer.
    const auto after = a11y_->client({"find", kTitle, "0"});
    EXPECT_NE(after.output.find("notfound\n"), std::string::npos) << after.output;
    EXPECT_NE(after.output.find("app\tlumen-startup\n"), std::string::npos) << after.output;
    EXPECT_TRUE(window->running());

    channel_.close();
    EXPECT_TRUE(endsWith(*window, 10s, 0, ""));
}

// The frame is active while it has the keyboard focus, and a screen reader hears it get and
// lose the focus (Orca reads a window as it is activated).
TEST_F(AccessibilityWindow, FocusActivatesAndDeactivatesTheFrame) {
    START_ACCESSIBILITY_OR_SKIP(Start::Enabled);
    auto window = startWindow();
    send(progressRecord(1, 2, "Working"));
    ASSERT_TRUE(shown(*window));
    XProbe x(x11_.display());
    const auto id = x.findWindow(kWindowTitle);
    ASSERT_TRUE(id.has_value());
    // SDL may give its new window the focus itself, some time after it is mapped: the focus is
    // taken away until the frame is seen inactive.
    Facts f;
    ASSERT_TRUE(pollUntil(
        [&] {
            x.focus(std::nullopt);
            f = clientFacts(a11y_->client({"find", kTitle, "2"}).output);
            return f.count("found") && !hasState(f, "frame", "active");
        },
        15s, 50ms))
        << describe(f);
    EventLog log(*a11y_);
    ASSERT_TRUE(log.ready());

    std::size_t from = log.mark();
    x.focus(*id);
    EXPECT_TRUE(log.waitFor("window:activate from the frame", [](const AccessibilityEvent& e) {
        return e.type == "window:activate" && e.role == "frame";
    }, from));
    EXPECT_TRUE(log.waitFor("active on the frame", [](const AccessibilityEvent& e) {
        return e.type == "object:state-changed:active" && e.role == "frame" && e.detail1 == "1";
    }, from));
    EXPECT_TRUE(hasState(findUntil([](const Facts& facts) { return hasState(facts, "frame", "active"); }), "frame", "active"));

    from = log.mark();
    x.focus(std::nullopt);
    EXPECT_TRUE(log.waitFor("window:deactivate from the frame", [](const AccessibilityEvent& e) {
        return e.type == "window:deactivate" && e.role == "frame";
    }, from));
    EXPECT_TRUE(log.waitFor("active no more on the frame", [](const AccessibilityEvent& e) {
        return e.type == "object:state-changed:active" && e.role == "frame" && e.detail1 == "0";
    }, from));

    channel_.close();
    EXPECT_TRUE(endsWith(*window, 10s, 0, ""));
}

// --- Accessibility switched on while the window is up ---------------------------------------------

class AccessibilitySwitchedOn : public AccessibilityWindow, public ::testing::WithParamInterface<const char*> {};

// A screen reader started after the window sets one of the two properties; the window follows
// and registers, without a restart.
TEST_P(AccessibilitySwitchedOn, AfterTheWindowStartedItRegisters) {
    START_ACCESSIBILITY_OR_SKIP(Start::Disabled);
    auto window = startWindow();
    send(progressRecord(1, 3, "Reading the archive"));
    ASSERT_TRUE(shown(*window));
    std::this_thread::sleep_for(1s);
    const auto before = a11y_->client({"apps"});
    ASSERT_TRUE(before.ok()) << before.error;
    EXPECT_EQ(before.output.find("app\tlumen-startup"), std::string::npos)
        << "registered while accessibility was off:\n" << before.output;

    ASSERT_TRUE(a11y_->setProperty(GetParam(), true));
    const Facts f = findStatus("Reading the archive");
    ASSERT_EQ(f.count("found"), 1u) << "the client did not find the frame:" << describe(f);
    EXPECT_EQ(f.at("application.name"), "lumen-startup");
    EXPECT_EQ(f.at("child1.role"), "progress bar");

    // Switched off, the window leaves the registry; on again, it is back. (at-spi-bus-launcher
    // switches IsEnabled on with ScreenReaderEnabled and leaves it on when the screen reader
    // goes: accessibility is off only with both off.)
    ASSERT_TRUE(a11y_->setProperty("ScreenReaderEnabled", false));
    ASSERT_TRUE(a11y_->setProperty("IsEnabled", false));
    std::string apps;
    EXPECT_TRUE(pollUntil(
        [&] {
            apps = a11y_->client({"apps"}).output;
            return apps.find("desktop.children") != std::string::npos && apps.find("app\tlumen-startup") == std::string::npos;
        },
        10s, 50ms))
        << "still registered after accessibility was switched off:\n" << apps;
    ASSERT_TRUE(a11y_->setProperty(GetParam(), true));
    EXPECT_TRUE(findsStatus("Reading the archive"));

    channel_.close();
    EXPECT_TRUE(endsWith(*window, 10s, 0, ""));
}

INSTANTIATE_TEST_SUITE_P(Properties, AccessibilitySwitchedOn, ::testing::Values("IsEnabled", "ScreenReaderEnabled"),
                         [](const auto& p) { return std::string(p.param); });

// AT_SPI_BUS_ADDRESS names the accessibility bus itself, as a session without a session bus
// (a container, a remote login) gives it: the window registers there.
TEST_F(AccessibilityWindow, RegistersOnTheBusThatAtSpiBusAddressNames) {
    START_ACCESSIBILITY_OR_SKIP(Start::Disabled);
    auto window = startWindow({{"AT_SPI_BUS_ADDRESS", a11y_->accessibilityBusAddress()},
                               {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + a11y_->runtimeDir() + "/no-such-bus"}});
    send(progressRecord(1, 4, "Reading the archive"));
    ASSERT_TRUE(shown(*window));
    EXPECT_TRUE(findsStatus("Reading the archive"));

    channel_.close();
    EXPECT_TRUE(endsWith(*window, 10s, 0, ""));
}

// --- A registry or an accessibility bus that restarts ---------------------------------------------

// `address` without its guid= key: a bus started anew at the same place has another guid, and a
// client given one refuses any other server.
std::string withoutGuid(const std::string& address) {
    std::string out;
    std::istringstream keys(address);
    std::string key;
    while (std::getline(keys, key, ',')) {
        if (key.rfind("guid=", 0) == 0) continue;
        out += (out.empty() ? "" : ",") + key;
    }
    return out;
}

struct RestartCase {
    const char* name;
    Piece piece;        // what crashes: the registry, the accessibility bus (which ends its launcher),
                        // or the launcher alone (its bus lives on, unused once a new launcher runs)
    int crashes;        // in a row, each brought back at once as the harness can
    bool fixedAddress;  // the window has AT_SPI_BUS_ADDRESS and no session bus
    bool windowStopped; // the window is stopped meanwhile: it hears of the old launcher's end and
                        // the new one's start only together, with accessibility on all along
};
void PrintTo(const RestartCase& c, std::ostream* os) { *os << c.name; }

class AccessibilityRestart : public AccessibilityWindow, public ::testing::WithParamInterface<RestartCase> {};

// A screen reader asks the registry for the applications; a registry that crashed and was started
// again (by D-Bus activation, at the next call to it) knows none until they register again, and an
// accessibility bus started anew knows nobody at all. The window is listed again, once, with what
// it shows now; and however often it had to follow, it still ends as soon as its channel closes.
TEST_P(AccessibilityRestart, TheWindowIsListedAgain) {
    const RestartCase& c = GetParam();
    START_ACCESSIBILITY_OR_SKIP(Start::Enabled);
    Environment extra;
    if (c.fixedAddress) {
        extra = {{"AT_SPI_BUS_ADDRESS", withoutGuid(a11y_->accessibilityBusAddress())},
                 {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + a11y_->runtimeDir() + "/no-such-bus"}};
    }
    auto window = startWindow(extra);
    send(progressRecord(1, 4, "Reading the archive"));
    ASSERT_TRUE(shown(*window));
    ASSERT_TRUE(findsStatus("Reading the archive"));

    if (c.windowStopped) {
        kill(window->pid(), SIGSTOP);
        ASSERT_TRUE(pollUntil([&] { return processState(window->pid()) == 'T'; }, 10s, 5ms));
    }
    for (int i = 1; i <= c.crashes; ++i) {
        ASSERT_TRUE(a11y_->crash(c.piece)) << "crash " << i;
        // The registry's last start is left to the client's own first call, as a screen reader's.
        if (i < c.crashes || c.piece != Piece::Registry) {
            ASSERT_TRUE(a11y_->restart()) << "restart " << i;
        }
    }
    if (c.windowStopped) kill(window->pid(), SIGCONT);
    send(progressRecord(2, 4, "Unpacking"));
    EXPECT_TRUE(findsStatus("Unpacking", 30s));
    const auto apps = a11y_->client({"apps"});
    std::size_t listed = 0;
    for (std::size_t at = 0; (at = apps.output.find("app\tlumen-startup\n", at)) != std::string::npos; ++at) ++listed;
    EXPECT_EQ(listed, 1u) << apps.output;

    channel_.close();
    EXPECT_TRUE(endsWith(*window, 10s, 0, ""));
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, AccessibilityRestart,
    ::testing::Values(RestartCase{"Registry", Piece::Registry, 1, false, false},
                      RestartCase{"RegistryFlapping", Piece::Registry, 6, false, false},
                      RestartCase{"AccessibilityBus", Piece::AccessibilityBus, 1, false, false},
                      RestartCase{"AccessibilityBusFlapping", Piece::AccessibilityBus, 4, false, false},
                      RestartCase{"AccessibilityBusAtAtSpiBusAddress", Piece::AccessibilityBus, 1, true, false},
                      RestartCase{"LauncherWithANewBusWhileTheWindowIsStopped", Piece::BusLauncher, 1, false, true}),
    [](const auto& p) { return std::string(p.param.name); });

// --- Where accessibility cannot be had --------------------------------------------------------------

struct UnavailableCase {
    const char* name;
    Start start;
    const char* variable;   // set for the window to `value`, a path in the runtime directory
    const char* value;
    std::optional<Piece> frozen;  // stopped before the window starts: it never answers
};
void PrintTo(const UnavailableCase& c, std::ostream* os) { *os << c.name; }

class AccessibilityUnavailable : public AccessibilityWindow, public ::testing::WithParamInterface<UnavailableCase> {};

// The window starts, shows its frame, prints nothing, creates no file in its runtime directory
// and exits 0 as soon as the channel closes. "Soon" is 5 s: a D-Bus call that is never answered
// times out after 25 s, so a window that waited for one at exit would miss it.
TEST_P(AccessibilityUnavailable, TheWindowStartsShowsAndEndsAsWithout) {
    const UnavailableCase& c = GetParam();
    START_ACCESSIBILITY_OR_SKIP(c.start);
    if (c.frozen) {
        ASSERT_TRUE(a11y_->freeze(*c.frozen));
    }
    Environment extra;
    if (c.variable != nullptr) extra.emplace_back(c.variable, std::string("unix:path=") + a11y_->runtimeDir() + c.value);
    const auto filesBefore = filesUnder(a11y_->runtimeDir());

    auto window = startWindow(extra);
    const auto record = progressRecord(2, 5, "Loading level data");
    send(record);
    XProbe x(x11_.display());
    EXPECT_TRUE(lumen::testing::showsFrame(x, lumen::testing::expectedFrame(record), 15s)) << window->stderrText();
    // Time for a bridge to have tried and given up (or be stuck in a call).
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(window->running());

    channel_.close();
    EXPECT_TRUE(endsWith(*window, 5s, 0, ""));
    EXPECT_EQ(filesUnder(a11y_->runtimeDir()), filesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Environments, AccessibilityUnavailable,
    ::testing::Values(
        UnavailableCase{"NoSessionBus", Start::Enabled, "DBUS_SESSION_BUS_ADDRESS", "/no-such-bus", std::nullopt},
        UnavailableCase{"NoAccessibilityBus", Start::Enabled, "AT_SPI_BUS_ADDRESS", "/no-such-bus", std::nullopt},
        UnavailableCase{"AccessibilityOff", Start::Disabled, nullptr, nullptr, std::nullopt},
        UnavailableCase{"SessionBusNeverAnswers", Start::Enabled, nullptr, nullptr, Piece::SessionBus},
        UnavailableCase{"BusLauncherNeverAnswers", Start::Enabled, nullptr, nullptr, Piece::BusLauncher},
        UnavailableCase{"AccessibilityBusNeverAnswers", Start::Enabled, nullptr, nullptr, Piece::AccessibilityBus},
        UnavailableCase{"RegistryNeverAnswers", Start::Enabled, nullptr, nullptr, Piece::Registry}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
