// The real lumen-startup on X screens of every depth Xvfb offers. Where the screen has a visual of
// red, green and blue channels, the window shows the composed frame, each channel cut to the bits
// its visual keeps; a palettized screen (8 bits), which SDL cannot draw to, ends the window as any
// failed start does. The window's visual is the screen's default one through SDL's software
// renderer; a GL renderer may take a deeper one the server also offers (24 bits on a 16-bit
// screen, or on a 30-bit one), which keeps the whole frame: the server then shows the window's
// pixels at the screen's depth, as it does for any window of another depth.
#include "launcher_channel.hpp"
#include "progress_records.hpp"
#include "window_session.hpp"
#include "x_probe.hpp"

#include <lumen/startup/progress_message.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using lumen::startup::kBackgroundTestVariable;
using lumen::startup::kWindowTitle;
using lumen::testing::endsWith;
using lumen::testing::expectedFrame;
using lumen::testing::LauncherChannel;
using lumen::testing::progressRecord;
using lumen::testing::showsFrame;
using lumen::testing::SpawnOptions;
using lumen::testing::XProbe;

struct ScreenDepthCase {
    const char* name;
    int depth;
    // Bits of red, green and blue in the screen's default visual; 0 for a palettized screen.
    int redBits;
    int greenBits;
    int blueBits;
};

void PrintTo(const ScreenDepthCase& c, std::ostream* os) { *os << c.name; }

// `frame` (RGBA) as a window with the given bits a channel keeps it, read back by
// XProbe::capture: each byte keeps its top bits, all eight of them in a visual of eight or more.
std::vector<std::uint8_t> cutToChannelBits(std::vector<std::uint8_t> frame, const XProbe::ChannelBits& bits) {
    const auto keep = [](int n) { return static_cast<std::uint8_t>(0xFF00u >> std::clamp(n, 0, 8)); };
    const std::uint8_t masks[3] = {keep(bits.red), keep(bits.green), keep(bits.blue)};
    for (std::size_t i = 0; i + 3 < frame.size(); i += 4) {
        for (std::size_t channel = 0; channel < 3; ++channel) frame[i + channel] &= masks[channel];
    }
    return frame;
}

class X11ScreenDepth : public ::testing::TestWithParam<ScreenDepthCase> {
protected:
    X11ScreenDepth() : session_(1024, 768, GetParam().depth) {}

    void SetUp() override {
        ASSERT_TRUE(session_.ok()) << session_.error();
        ASSERT_TRUE(channel_.ok());
    }

    lumen::testing::X11WindowSession session_;
    LauncherChannel channel_;
};

TEST_P(X11ScreenDepth, ShowsTheFrameAtItsVisualsBitsOrEndsWithOneLine) {
    const ScreenDepthCase& c = GetParam();
    auto child = session_.start(SpawnOptions{.unsetEnv = {kBackgroundTestVariable}}, &channel_);
    ASSERT_TRUE(child->started()) << child->error();

    if (c.redBits == 0) {
        ASSERT_TRUE(endsWith(*child, 15s, 1));
        const std::string err = child->stderrText();
        EXPECT_EQ(err.rfind("LUMEN_STARTUP_UI ", 0), 0u) << err;
        EXPECT_GT(err.size(), std::string("LUMEN_STARTUP_UI \n").size()) << "SDL's reason is missing";
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.back(), '\n');
        return;
    }

    // SDL replaces its first window for a GL visual before showing it: the shown one is the last.
    XProbe x(session_.display());
    const auto shown = x.waitForWindow(kWindowTitle, 15s, true);
    ASSERT_TRUE(shown.has_value()) << child->stderrText();
    // A bar over part of the track: the backdrop's gradient, the track, the fill and text of
    // every shade are all on screen.
    const auto third = progressRecord(1, 3, "Loading textures");
    ASSERT_TRUE(channel_.send(third));
    // The window's visual keeps at least what the frame has (8 bits) or else what the screen does.
    const XProbe::ChannelBits bits = x.channelBits(*shown);
    EXPECT_GE(bits.red, std::min(c.redBits, 8));
    EXPECT_GE(bits.green, std::min(c.greenBits, 8));
    EXPECT_GE(bits.blue, std::min(c.blueBits, 8));
    EXPECT_TRUE(showsFrame(x, cutToChannelBits(expectedFrame(third), bits), 10s, *shown))
        << "at " << bits.red << "/" << bits.green << "/" << bits.blue << " bits; " << child->stderrText();

    channel_.close();
    EXPECT_TRUE(endsWith(*child, 10s, 0, ""));
}

// Named after what each depth went wrong with, where it did.
INSTANTIATE_TEST_SUITE_P(Depths, X11ScreenDepth,
                         ::testing::Values(ScreenDepthCase{"Depth8PalettizedCrashedInsideSdlInit", 8, 0, 0, 0},
                                           ScreenDepthCase{"Depth15", 15, 5, 5, 5},
                                           ScreenDepthCase{"Depth16", 16, 5, 6, 5},
                                           ScreenDepthCase{"Depth24", 24, 8, 8, 8},
                                           ScreenDepthCase{"Depth30WashedOutThroughWindowSurface", 30, 10, 10, 10}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
