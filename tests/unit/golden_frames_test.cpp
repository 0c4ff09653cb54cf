// Frames of the startup window compared pixel for pixel with PNGs checked in under tests/golden/.
// On a mismatch the actual frame and a difference image are written beside the build's test
// programs. To rewrite the goldens on purpose (after a deliberate change to the picture):
//   LUMEN_UPDATE_GOLDEN=1 build/tests/lumen_unit_tests --gtest_filter='*GoldenFrames*'
#include "progress_records.hpp"

#include <lumen/startup/frame.hpp>
#include <lumen/startup/screen_fonts.hpp>

#include <lumen/ui/image.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using lumen::startup::ProgressMessage;

struct GoldenCase {
    const char* name;  // file tests/golden/<name>.png
    std::uint64_t completed, total, ticks;
    std::string text;  // the record's bytes
    std::uint32_t scale = 1;
};

ProgressMessage recordOf(const GoldenCase& c) { return lumen::testing::progressRecord(c.completed, c.total, c.text); }

std::string longStatus() {
    std::string s = "Verifying installed content: ";
    while (s.size() < 256) s += "shaders/terrain_" + std::to_string(s.size()) + ".bin ";
    return s.substr(0, 256);
}

class GoldenFrames : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenFrames, MatchTheCheckedInPicture) {
    const GoldenCase& c = GetParam();
    static const auto fonts = lumen::startup::loadScreenFonts(LUMEN_RESOURCES_DIR);
    const auto frame = lumen::startup::composeFrame(fonts.regular, fonts.bold, recordOf(c), c.ticks, c.scale);
    const std::filesystem::path golden = std::filesystem::path(LUMEN_GOLDEN_DIR) / (std::string(c.name) + ".png");

    if (const char* update = std::getenv("LUMEN_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
        lumen::ui::writeCapture(frame, golden);
        GTEST_SKIP() << "rewrote " << golden;
    }
    const lumen::ui::Image expected = lumen::ui::loadImage(golden);
    ASSERT_EQ(expected.width, frame.width());
    ASSERT_EQ(expected.height, frame.height());
    if (expected.pixels == frame.pixels()) return;

    // Write what was drawn and where it differs (differing pixels white on black).
    lumen::ui::Canvas diff(frame.width(), frame.height());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < frame.pixels().size(); i += 4) {
        const bool same = std::equal(frame.pixels().begin() + static_cast<std::ptrdiff_t>(i),
                                     frame.pixels().begin() + static_cast<std::ptrdiff_t>(i + 4),
                                     expected.pixels.begin() + static_cast<std::ptrdiff_t>(i));
        differing += same ? 0 : 1;
        const std::uint8_t v = same ? 0 : 255;
        diff.pixels()[i] = diff.pixels()[i + 1] = diff.pixels()[i + 2] = v;
        diff.pixels()[i + 3] = 255;
    }
    const std::string actualPath = std::string(c.name) + ".actual.png";
    const std::string diffPath = std::string(c.name) + ".diff.png";
    lumen::ui::writeCapture(frame, actualPath);
    lumen::ui::writeCapture(diff, diffPath);
    ADD_FAILURE() << differing << " pixels differ from " << golden << "; see "
                  << std::filesystem::absolute(actualPath) << " and " << std::filesystem::absolute(diffPath);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, GoldenFrames,
    ::testing::Values(GoldenCase{"initial", 0, 0, 1000, ""},
                      GoldenCase{"one-third", 1, 3, 0, "Loading textures"},
                      GoldenCase{"long-status", 40, 100, 0, longStatus()},
                      GoldenCase{"latin1-status", 2, 3, 0, "Pr\xE9paration des donn\xE9" "es \xE0 l'\xE9" "cran \xA9 \xC5ngstr\xF6m"},
                      GoldenCase{"full", 7, 7, 0, "Ready"},
                      // For screens at scale 2: drawn at twice the size, not enlarged.
                      GoldenCase{"initial-scale2", 0, 0, 1000, "", 2},
                      GoldenCase{"one-third-scale2", 1, 3, 0, "Loading textures", 2},
                      GoldenCase{"long-status-scale2", 40, 100, 0, longStatus(), 2}),
    [](const auto& p) {
        std::string name = p.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

}  // namespace
