// The input language of lumen-progress: percentages, status lines, and everything else ignored,
// read as scripts written for other progress dialogs write them ("50%", "150", "# a\\nb").
#include "progress_script.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <string>

namespace {

using lumen::progress::LineBuffer;
using lumen::progress::parseScriptLine;
using lumen::progress::ProgressScript;
using lumen::progress::ScriptLine;
using Kind = ScriptLine::Kind;

struct Case {
    const char* name;
    std::string line;
    Kind kind;
    std::uint64_t percentage;
    std::string text;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class ScriptLineParsing : public ::testing::TestWithParam<Case> {};

TEST_P(ScriptLineParsing, ReadsLineAsExpected) {
    const ScriptLine parsed = parseScriptLine(GetParam().line);
    EXPECT_EQ(parsed.kind, GetParam().kind);
    EXPECT_EQ(parsed.percentage, GetParam().percentage);
    EXPECT_EQ(parsed.text, GetParam().text);
}

const Case kCases[] = {
    {"Zero", "0", Kind::Percentage, 0, ""},
    {"Middle", "42", Kind::Percentage, 42, ""},
    {"Hundred", "100", Kind::Percentage, 100, ""},
    {"LeadingZeros", "007", Kind::Percentage, 7, ""},
    {"BlanksAround", " \t55 \r", Kind::Percentage, 55, ""},
    {"FractionDropped", "42.9", Kind::Percentage, 42, ""},
    {"HundredPointZero", "100.00", Kind::Percentage, 100, ""},
    {"AboveHundredFills", "101", Kind::Percentage, 100, ""},
    {"JustAboveHundredFills", "100.5", Kind::Percentage, 100, ""},
    {"HugeFillsWithoutOverflow", "99999999999999999999999", Kind::Percentage, 100, ""},
    {"PercentSign", "50%", Kind::Percentage, 50, ""},
    {"PercentSignAfterFraction", " 12.5% ", Kind::Percentage, 12, ""},
    {"PercentSignAboveHundred", "250%", Kind::Percentage, 100, ""},
    {"PercentSignAlone", "%", Kind::Ignored, 0, ""},
    {"TwoPercentSigns", "50%%", Kind::Ignored, 0, ""},
    {"BlankBeforePercentSign", "50 %", Kind::Ignored, 0, ""},
    {"Negative", "-1", Kind::Ignored, 0, ""},
    {"PlusSign", "+5", Kind::Ignored, 0, ""},
    {"Exponent", "1e2", Kind::Ignored, 0, ""},
    {"TrailingDot", "5.", Kind::Ignored, 0, ""},
    {"LeadingDot", ".5", Kind::Ignored, 0, ""},
    {"TwoNumbers", "5 6", Kind::Ignored, 0, ""},
    {"Word", "hello", Kind::Ignored, 0, ""},
    {"Empty", "", Kind::Ignored, 0, ""},
    {"OnlyBlanks", "  \r", Kind::Ignored, 0, ""},
    {"Text", "#Loading maps", Kind::Text, 0, "Loading maps"},
    {"TextBlanksStripped", "  #   Loading maps \r", Kind::Text, 0, "Loading maps"},
    {"TextThatLooksLikeNumber", "# 50", Kind::Text, 0, "50"},
    {"EmptyText", "#", Kind::Text, 0, ""},
    {"TextKeepsUtf8", "# Caf\xC3\xA9", Kind::Text, 0, "Caf\xC3\xA9"},
    {"TextKeepsInnerHash", "## a # b", Kind::Text, 0, "# a # b"},
    {"TextStopsAtLiteralLineBreak", "# Step 1 \\nof 3\\nmore", Kind::Text, 0, "Step 1"},
    {"TextStartingWithLiteralLineBreak", "#\\nhidden", Kind::Text, 0, ""},
    {"TextKeepsOtherBackslashes", "# C:\\temp\\x", Kind::Text, 0, "C:\\temp\\x"},
    // Input files saved with a byte-order mark: the mark does not hide the line's kind.
    {"ByteOrderMarkBeforeNumber", "\xEF\xBB\xBF" "40", Kind::Percentage, 40, ""},
    {"ByteOrderMarkBeforeText", "\xEF\xBB\xBF# Loading\r", Kind::Text, 0, "Loading"},
    {"ByteOrderMarkAlone", "\xEF\xBB\xBF", Kind::Ignored, 0, ""},
    {"TextKeepsEscapesForTheConversion", "# \x1B[1mBold\x1B[0m", Kind::Text, 0, "\x1B[1mBold\x1B[0m"},
};

INSTANTIATE_TEST_SUITE_P(Lines, ScriptLineParsing, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(ProgressScript, StartsEmptyWithKnownTotalAndGivenText) {
    const ProgressScript script(false, "Starting");
    EXPECT_EQ(script.completed(), 0u);
    EXPECT_EQ(script.total(), 100u);
    EXPECT_EQ(script.text(), "Starting");
    EXPECT_FALSE(script.complete());
}

TEST(ProgressScript, PulsatesUntilFirstPercentage) {
    ProgressScript script(true, "");
    EXPECT_EQ(script.total(), 0u);
    EXPECT_TRUE(script.apply("# Reading settings"));
    EXPECT_EQ(script.total(), 0u);
    EXPECT_FALSE(script.complete());
    EXPECT_TRUE(script.apply("30"));
    EXPECT_EQ(script.completed(), 30u);
    EXPECT_EQ(script.total(), 100u);
    EXPECT_EQ(script.text(), "Reading settings");
}

TEST(ProgressScript, IgnoredLinesChangeNothing) {
    ProgressScript script(false, "Kept");
    ASSERT_TRUE(script.apply("40"));
    EXPECT_FALSE(script.apply("-400"));
    EXPECT_FALSE(script.apply("garbage"));
    EXPECT_EQ(script.completed(), 40u);
    EXPECT_EQ(script.text(), "Kept");
}

TEST(ProgressScript, StartsAtTheGivenPercentage) {
    const ProgressScript known(false, "", 25);
    EXPECT_EQ(known.completed(), 25u);
    EXPECT_EQ(known.total(), 100u);
    const ProgressScript pulsating(true, "", 25);  // slides all the same until a number arrives
    EXPECT_EQ(pulsating.total(), 0u);
}

TEST(ProgressScript, CompleteAtHundredAndNotBefore) {
    ProgressScript script(false, "");
    script.apply("99.9");
    EXPECT_FALSE(script.complete());
    script.apply("100");
    EXPECT_TRUE(script.complete());
    script.apply("20");
    script.apply("140%");
    EXPECT_TRUE(script.complete());
    script.apply("20");  // going back is allowed
    EXPECT_FALSE(script.complete());
}

// Regression: the first text (lumen-progress --text) taken as it came would show 'Line1\nLine2'
// with its backslash and n. It shows what the '#' line with that text shows, for every status
// line of the table above.
TEST(ProgressScript, InitialTextIsReadAsAStatusLine) {
    for (const Case& c : kCases) {
        if (c.kind != Kind::Text) continue;
        SCOPED_TRACE(c.name);
        const std::string afterHash = c.line.substr(c.line.find('#') + 1);
        EXPECT_EQ(ProgressScript(false, afterHash).text(), c.text);
        EXPECT_EQ(lumen::progress::statusText(afterHash), c.text);
    }
    EXPECT_EQ(ProgressScript(false, "Line1\\nLine2").text(), "Line1");
    // A line feed would have ended the line in the input; in the option it ends the text.
    EXPECT_EQ(ProgressScript(true, " Line1\nLine2").text(), "Line1");
}

TEST(LineBuffer, JoinsPiecesAndSplitsAtLineFeeds) {
    LineBuffer buffer;
    EXPECT_TRUE(buffer.append("1").empty());
    auto lines = buffer.append("0\n# a\n\n2");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "10");
    EXPECT_EQ(lines[1].text, "# a");
    EXPECT_EQ(lines[2].text, "");
    lines = buffer.finish();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "2");
    EXPECT_TRUE(buffer.finish().empty());
}

TEST(LineBuffer, KeepsTheStartOfAnOverlongLine) {
    LineBuffer buffer(8);
    auto lines = buffer.append("# abcdef");
    EXPECT_TRUE(lines.empty());
    lines = buffer.append("ghij\n50\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "# abcdef");
    EXPECT_TRUE(lines[0].truncated);
    EXPECT_EQ(lines[1].text, "50");
    EXPECT_FALSE(lines[1].truncated);
}

}  // namespace
