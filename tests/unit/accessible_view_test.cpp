// What a screen reader is told the window shows: the status line as UTF-8, the bar's value, where
// the parts are, and how often changes are passed on.
#include <lumen/startup/accessible_view.hpp>
#include <lumen/startup/event_pacer.hpp>
#include <lumen/startup/frame_layout.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using lumen::startup::ProgressMessage;

ProgressMessage record(std::uint64_t completed, std::uint64_t total, std::string_view text = "",
                       std::uint32_t length = UINT32_MAX) {
    ProgressMessage m = lumen::startup::initialProgressMessage();
    m.completed = completed;
    m.total = total;
    std::memcpy(m.text, text.data(), text.size());
    m.textLength = length == UINT32_MAX ? static_cast<std::uint32_t>(text.size()) : length;
    return m;
}

// Each byte is one ISO 8859-1 character, as on screen; the screen shows the first line only.
TEST(AccessibleStatusText, IsTheShownLineInUtf8) {
    struct Case {
        const char* name;
        ProgressMessage message;
        std::string text;
    };
    const Case cases[] = {
        {"ascii", record(0, 0, "Loading textures"), "Loading textures"},
        {"latin-1 letters", record(0, 0, "D\xE9j\xE0 vu \xFF"), "D\xC3\xA9j\xC3\xA0 vu \xC3\xBF"},
        {"the C1 range is characters too", record(0, 0, "\x80\x9F"), "\xC2\x80\xC2\x9F"},
        {"first line only", record(0, 0, "Compiling shaders\nstep 2"), "Compiling shaders"},
        {"a leading line feed shows nothing", record(0, 0, "\nhidden"), ""},
        {"zero bytes dropped", record(0, 0, std::string_view("a\0b", 3)), "ab"},
        {"only textLength counts", record(0, 0, "Loading textures", 7), "Loading"},
        {"empty", record(0, 0, ""), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(lumen::startup::accessibleStatusText(c.message), c.text) << c.name;

    ProgressMessage full = record(0, 0, std::string(256, '\xE9'));
    EXPECT_EQ(lumen::startup::accessibleStatusText(full).size(), 512U);  // every byte two in UTF-8
}

TEST(ProgressPercent, IsTheFilledShareOfAKnownTotal) {
    struct Case {
        std::uint64_t completed;
        std::uint64_t total;
        double percent;
    };
    const Case cases[] = {
        {1, 3, 100.0 / 3.0}, {0, 5, 0.0},   {5, 5, 100.0},        {9, 3, 100.0},  // more than the total fills it
        {0, 0, 0.0},         {7, 0, 0.0},   {UINT64_MAX, UINT64_MAX, 100.0}, {1, UINT64_MAX, 100.0 / 18446744073709551615.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(lumen::startup::progressPercent(record(c.completed, c.total)), c.percent)
            << c.completed << "/" << c.total;
    }
    EXPECT_FALSE(lumen::startup::progressKnown(record(7, 0)));
    EXPECT_TRUE(lumen::startup::progressKnown(record(0, 1)));
}

TEST(WindowExtents, ScaleWithTheWindowsPixels) {
    using lumen::ui::Rect;
    const auto same = [](Rect a, Rect b) { return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height; };
    EXPECT_TRUE(same(lumen::startup::windowExtents(lumen::startup::kStatusBox, 640, 190), Rect{24, 66, 592, 30}));
    EXPECT_TRUE(same(lumen::startup::windowExtents(lumen::startup::kTrackBox, 1280, 380), Rect{48, 224, 1184, 22}));
    // X11 at 1.5: a 960 x 285 window; each edge rounded, so neighbours share their edges.
    EXPECT_TRUE(same(lumen::startup::windowExtents(lumen::startup::kTrackBox, 960, 285), Rect{36, 168, 888, 17}));
    EXPECT_TRUE(same(lumen::startup::windowExtents(lumen::startup::kHintBox, 960, 285), Rect{36, 213, 675, 42}));
}

// Hundreds of records a second become at most one event a second, and the newest is never lost.
TEST(EventPacer, TellsTheFirstAtOnceAndTheNewestAtMostOncePerInterval) {
    lumen::startup::EventPacer pacer(1000);
    EXPECT_FALSE(pacer.due(0));
    EXPECT_EQ(pacer.nextDue(), lumen::startup::EventPacer::kNever);
    pacer.changed();
    EXPECT_TRUE(pacer.due(5));  // the first change: at once
    pacer.sent(5);
    EXPECT_FALSE(pacer.pending());
    for (std::uint64_t t = 10; t < 1000; t += 10) {
        pacer.changed();
        EXPECT_FALSE(pacer.due(t)) << t;
    }
    EXPECT_EQ(pacer.nextDue(), 1005U);
    EXPECT_TRUE(pacer.due(1005));  // the newest, a second after the last
    pacer.sent(1005);
    EXPECT_FALSE(pacer.due(5000));  // nothing new: nothing to tell
    pacer.changed();
    EXPECT_TRUE(pacer.due(5000));  // quiet for long: at once again
}

}  // namespace
