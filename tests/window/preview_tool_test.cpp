// lumen-preview, the real program: its picture is the window's frame for the record it was given.
#include "child_process.hpp"
#include "temp_dir.hpp"

#include "progress_records.hpp"

#include <lumen/ui/image.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using lumen::testing::ChildProcess;
using lumen::testing::SpawnOptions;

const std::string kPreview = std::string(LUMEN_BIN_DIR) + "/lumen-preview";

struct PreviewCase {
    const char* name;
    std::vector<std::string> args;  // after OUT.png
    // The values expectedFrame gets, kept in step with args by hand: a flag left out of args
    // stands here as 0, or as empty text.
    std::uint64_t completed, total, ticks;
    std::string text;  // the record's bytes
};

class PreviewTool : public ::testing::TestWithParam<PreviewCase> {};

TEST_P(PreviewTool, DrawsWhatTheWindowDraws) {
    const auto& c = GetParam();
    // Declared before the child process, so it is destroyed after it and still exists when the
    // picture is loaded.
    lumen::testing::TempDir dir;
    const std::string out = dir.path() + "/frame.png";
    std::vector<std::string> args = {out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildProcess tool(SpawnOptions{.program = kPreview, .args = args});
    const auto status = tool.waitExit(20s);
    // An ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(status.has_value());
    ASSERT_EQ(status->code, 0) << tool.stderrText();

    // The reference frame is computed in this process from the same values, so no stored image has
    // to be kept up to date.
    const auto expected = lumen::testing::expectedFrame(lumen::testing::progressRecord(c.completed, c.total, c.text), c.ticks);
    const auto picture = lumen::ui::loadImage(out);
    EXPECT_EQ(picture.width, 640u);
    EXPECT_EQ(picture.height, 190u);
    EXPECT_EQ(picture.pixels, expected);
}

// In Utf8TextBecomesLatin1 the bytes C3 A9 (U+00E9) become the single byte E9, while E2 9C 93
// (U+2713) has no Latin-1 code and becomes "?". RawBytes passes 41 e9 0a 42, which is "A", E9, a
// newline and "B", with completed at 2^64-1, far above its total of 7.
INSTANTIATE_TEST_SUITE_P(
    Records, PreviewTool,
    ::testing::Values(
        PreviewCase{"Defaults", {}, 0, 0, 0, ""},
        PreviewCase{"Counts", {"--completed", "1", "--total", "3", "--text", "Loading textures"}, 1, 3, 0, "Loading textures"},
        PreviewCase{"Ticks", {"--ticks", "2400"}, 0, 0, 2400, ""},
        PreviewCase{"Utf8TextBecomesLatin1", {"--text", "caf\xC3\xA9 \xE2\x9C\x93", "--total", "2"}, 0, 2, 0, "caf\xE9 ?"},
        PreviewCase{"RawBytes", {"--text-latin1-hex", "41e90a42", "--completed", "18446744073709551615", "--total", "7"},
                    18446744073709551615ull, 7, 0, "A\xE9\nB"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(PreviewToolArguments, BadArgumentsExitTwoWithAMessage) {
    // Each entry is the whole command line, output file included. 18446744073709551616 is 2^64,
    // one more than the completed count RawBytes passes successfully.
    const std::vector<std::vector<std::string>> cases = {
        {},                                        // no output file
        {"a.png", "--total"},                      // missing value
        {"a.png", "--total", "-1"},                // not an unsigned number
        {"a.png", "--completed", "18446744073709551616"},  // above 64 bits
        {"a.png", "--text-latin1-hex", "4"},       // odd digit count
        {"a.png", "--text-latin1-hex", "zz"},      // not hex
        {"a.png", "--text", "a", "--text", "b"},   // twice
        {"a.png", "--bogus"},
        {"a.png", "b.png"},
    };
    // All cases share one test, so the exit code check prints the arguments to tell which failed.
    // A failed ASSERT also skips the cases after it.
    for (const auto& args : cases) {
        ChildProcess tool(SpawnOptions{.program = kPreview, .args = args});
        const auto status = tool.waitExit(10s);
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(status->code, 2) << ::testing::PrintToString(args);
        // With a start position of 0, rfind can match only at index 0, which makes this a prefix
        // check.
        EXPECT_EQ(tool.stderrText().rfind("lumen-preview: ", 0), 0u) << tool.stderrText();
    }
}

TEST(PreviewToolArguments, UnwritableOutputExitsOne) {
    // The arguments are well formed, so the failure comes from writing and gives 1, not the 2 of a
    // bad command line.
    ChildProcess tool(SpawnOptions{.program = kPreview, .args = {"/nonexistent-dir/frame.png"}});
    const auto status = tool.waitExit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(status->code, 1);
    EXPECT_EQ(tool.stderrText(), "lumen-preview: Cannot write UI capture\n");
}

}  // namespace
