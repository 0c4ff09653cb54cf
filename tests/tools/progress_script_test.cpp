// The input language of lumen-progress: percentages, status lines (and the markup in them), and
// everything else ignored, read as scripts written for other progress dialogs write them ("50%",
// "150", "# a\\nb", "# <b>Done</b>").
#include "markup_text.hpp"
#include "progress_script.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>

namespace {

using lumen::progress::LineBuffer;
using lumen::progress::Markup;
using lumen::progress::parseScriptLine;
using lumen::progress::plainTextOfMarkup;
using lumen::progress::ProgressScript;
using lumen::progress::ScriptLine;
using Kind = ScriptLine::Kind;

// One row of the table: an input line and the three fields it must parse into. Fields that do not
// belong to the kind hold their empty value, so Text rows expect percentage 0, Percentage rows an
// empty text, and Ignored rows both. The Text rows serve a second time, in
// InitialTextIsReadAsAStatusLine.
struct Case {
    const char* name;
    std::string line;
    Kind kind;
    std::uint64_t percentage;
    std::string text;
    // The default lets a row end after its text; just the rows that keep tags as they stand need
    // to name Plain.
    Markup markup = Markup::Read;  // Plain: as with --no-markup
    // GoogleTest finds this overload through the argument's type and prints the row's name, where
    // it would otherwise dump the raw bytes of the struct.
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class ScriptLineParsing : public ::testing::TestWithParam<Case> {};

// The three fields are compared for every kind, so a row also fails when a value is left behind in
// a field its kind does not use, such as a percentage on an ignored line.
TEST_P(ScriptLineParsing, ReadsLineAsExpected) {
    const ScriptLine parsed = parseScriptLine(GetParam().line, GetParam().markup);
    EXPECT_EQ(parsed.kind, GetParam().kind);
    EXPECT_EQ(parsed.percentage, GetParam().percentage);
    EXPECT_EQ(parsed.text, GetParam().text);
}

// In these literals "\\n" is two characters, a backslash and an n, while "\r" is a real carriage
// return. "\xEF\xBB\xBF" "40" is split in two because a hex escape takes as many hex digits as
// follow it and would swallow the 4 and the 0. The order of the steps shows in "# <b>Step 1\\nof
// 3</b>": read as markup first, the tags are balanced and the cut leaves "Step 1"; cut first, the
// <b> would be unclosed and would stay in the text, as it does in the Plain row with the same
// line.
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
    // Markup, as the other dialogs read it: what their window shows.
    {"MarkupTagsDropped", "# <big><b>Updating</b></big>", Kind::Text, 0, "Updating"},
    {"MarkupSpanAttributes", "# <span foreground=\"red\" font-weight='bold'>Error</span> in <tt>a.c</tt>",
     Kind::Text, 0, "Error in a.c"},
    {"MarkupEntities", "# &lt;b&gt; &amp; &quot;q&quot; &apos;a&apos;", Kind::Text, 0, "<b> & \"q\" 'a'"},
    {"MarkupNumericReferences", "# Caf&#233; &#x26; &#38; &#x1F600;", Kind::Text, 0,
     "Caf\xC3\xA9 & & \xF0\x9F\x98\x80"},
    {"MarkupNumbersAsGLibReadsThem", "# &#+38; &# 38; &#x0x26;", Kind::Text, 0, "& & &"},
    {"MarkupReadBeforeTheCut", "# <b>Step 1\\nof 3</b>", Kind::Text, 0, "Step 1"},
    {"MarkupLineFeedReferenceCuts", "# <i>Step 2&#10;of 3</i>", Kind::Text, 0, "Step 2"},
    {"MarkupCarriageReturnCutsAsALineFeed", "# Step 3\rof 3", Kind::Text, 0, "Step 3"},
    {"MarkupBackslashReferenceIsNoLineBreak", "# C:&#92;new", Kind::Text, 0, "C:\\new"},
    {"MarkupBlanksTrimmedAfterReading", "# <b> Spaced </b>&#32;", Kind::Text, 0, "Spaced"},
    {"MarkupCommentAndEmptyElementDropped", "# Ready<!-- step <3> --><b/>", Kind::Text, 0, "Ready"},
    {"MarkupLinkOfTheLabel", "# See <a href=\"https://example.org/?a=1&amp;b=2\">notes</a>", Kind::Text, 0,
     "See notes"},
    // Not well-formed: the other dialogs refuse it as markup; it is shown as it stands.
    {"NotMarkupBareAmpersand", "# Tom & Jerry", Kind::Text, 0, "Tom & Jerry"},
    {"NotMarkupBareLessThan", "# 1 < 2 &amp; 3", Kind::Text, 0, "1 < 2 &amp; 3"},
    {"NotMarkupUnknownElement", "# <blink>Hi</blink>", Kind::Text, 0, "<blink>Hi</blink>"},
    {"NotMarkupUpperCaseElement", "# <B>Hi</B>", Kind::Text, 0, "<B>Hi</B>"},
    {"NotMarkupUnknownEntity", "# &nbsp;Hi", Kind::Text, 0, "&nbsp;Hi"},
    {"NotMarkupEntityWithoutSemicolon", "# &amp Hi", Kind::Text, 0, "&amp Hi"},
    {"NotMarkupUnterminatedTag", "# <b Hi", Kind::Text, 0, "<b Hi"},
    {"NotMarkupUnclosedElement", "# <b>Hi", Kind::Text, 0, "<b>Hi"},
    {"NotMarkupStrayCloseTag", "# Hi</b>", Kind::Text, 0, "Hi</b>"},
    {"NotMarkupMismatchedNesting", "# <b><i>Hi</b></i>", Kind::Text, 0, "<b><i>Hi</b></i>"},
    {"NotMarkupUnquotedValue", "# <span size=large>Hi</span>", Kind::Text, 0, "<span size=large>Hi</span>"},
    {"NotMarkupAttributeOfPlainElement", "# <b class=\"x\">Hi</b>", Kind::Text, 0, "<b class=\"x\">Hi</b>"},
    {"NotMarkupUnknownSpanAttribute", "# <span colour=\"red\">Hi</span>", Kind::Text, 0,
     "<span colour=\"red\">Hi</span>"},
    {"NotMarkupSpanAttributeTwice", "# <span color=\"red\" fgcolor=\"blue\">Hi</span>", Kind::Text, 0,
     "<span color=\"red\" fgcolor=\"blue\">Hi</span>"},
    {"NotMarkupLinkWithoutHref", "# <a title=\"t\">Hi</a>", Kind::Text, 0, "<a title=\"t\">Hi</a>"},
    {"NotMarkupReferenceToNul", "# <b>&#0;</b>", Kind::Text, 0, "<b>&#0;</b>"},
    {"NotMarkupReferenceToSurrogate", "# &#xD800;", Kind::Text, 0, "&#xD800;"},
    {"NotMarkupReferenceAboveUnicode", "# &#x110000; &#99999999999999999999999;", Kind::Text, 0,
     "&#x110000; &#99999999999999999999999;"},
    {"NotMarkupUnterminatedComment", "# Hi <!-- b", Kind::Text, 0, "Hi <!-- b"},
    {"NotMarkupInvalidUtf8", "# <b>Caf\xE9</b>", Kind::Text, 0, "<b>Caf\xE9</b>"},
    {"NotMarkupCutAsItStands", "# <b>Step 1\\nof 3", Kind::Text, 0, "<b>Step 1"},
    // --no-markup: every text as it stands, cut as it always was.
    {"NoMarkupKeepsTagsAndEntities", "# <b>Bold</b> &amp; Co", Kind::Text, 0, "<b>Bold</b> &amp; Co", Markup::Plain},
    {"NoMarkupCutsAtTheFirstLineBreak", "# <b>Step 1\\nof 3</b>", Kind::Text, 0, "<b>Step 1", Markup::Plain},
};

// The row's name becomes part of the test's name, so a new row needs a name that is unique in the
// table and made of letters, digits and underscores, or GoogleTest rejects it.
INSTANTIATE_TEST_SUITE_P(Lines, ScriptLineParsing, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// With false as the first argument the total is 100 from the start, before a line has been
// applied.
TEST(ProgressScript, StartsEmptyWithKnownTotalAndGivenText) {
    const ProgressScript script(false, "Starting");
    EXPECT_EQ(script.completed(), 0u);
    EXPECT_EQ(script.total(), 100u);
    EXPECT_EQ(script.text(), "Starting");
    EXPECT_FALSE(script.complete());
}

// A total of 0 stands for "not known yet". A status line is applied, and apply returns true for
// it, but it leaves the total at 0; the first number sets it to 100. The text set by the earlier
// line outlives that change.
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

// Starts from 40 and a text instead of the initial state, so that an ignored line which reset
// either of them would be noticed. "-400" must be dropped whole: read as a number and clamped it
// would put the bar back to 0, and read without its sign it would fill it.
TEST(ProgressScript, IgnoredLinesChangeNothing) {
    ProgressScript script(false, "Kept");
    ASSERT_TRUE(script.apply("40"));
    EXPECT_FALSE(script.apply("-400"));
    EXPECT_FALSE(script.apply("garbage"));
    EXPECT_EQ(script.completed(), 40u);
    EXPECT_EQ(script.text(), "Kept");
}

// The third argument is the starting percentage. It does not count as a first number: with
// pulsating on, the total stays 0.
TEST(ProgressScript, StartsAtTheGivenPercentage) {
    const ProgressScript known(false, "", 25);
    EXPECT_EQ(known.completed(), 25u);
    EXPECT_EQ(known.total(), 100u);
    const ProgressScript pulsating(true, "", 25);  // slides all the same until a number arrives
    EXPECT_EQ(pulsating.total(), 0u);
}

TEST(ProgressScript, CompleteAtHundredAndNotBefore) {
    ProgressScript script(false, "");
    // The fraction is dropped, not rounded: 99.9 counts as 99. Rounding would give 100 and report
    // completion too early.
    script.apply("99.9");
    EXPECT_FALSE(script.complete());
    script.apply("100");
    EXPECT_TRUE(script.complete());
    script.apply("20");
    // Values above 100 are clamped, so 140% is stored as 100 and completes the script just as
    // "100" does.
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
        // Percentage and Ignored rows have no status text to compare with.
        if (c.kind != Kind::Text) continue;
        SCOPED_TRACE(c.name);
        // Takes what follows the first '#', which also drops blanks or a byte-order mark before
        // it. Later ones stay: "## a # b" gives "# a # b", which is the text its row expects. Text
        // rows must contain a '#'; without one, npos + 1 wraps to 0 and the whole line would be
        // used.
        const std::string afterHash = c.line.substr(c.line.find('#') + 1);
        EXPECT_EQ(ProgressScript(false, afterHash, 0, c.markup).text(), c.text);
        // The constructor and the free function are held to the same result, so the two ways of
        // reading a status text cannot drift apart.
        EXPECT_EQ(lumen::progress::statusText(afterHash, c.markup), c.text);
    }
    EXPECT_EQ(ProgressScript(false, "Line1\\nLine2").text(), "Line1");
    // A line feed would have ended the line in the input; in the option it ends the text.
    EXPECT_EQ(ProgressScript(true, " Line1\nLine2").text(), "Line1");
}

// The references at the edges of the characters that GLib lets them name: one past an edge and the
// markup is refused, where decoding it would make bytes that are not UTF-8.
TEST(MarkupText, ReferencesNameExactlyThePermittedCharacters) {
    struct Edge {
        unsigned code;
        const char* utf8;  // nullptr: refused
    };
    // The values stand in neighbouring pairs on both sides of a limit: D7FF and D800, DFFF and
    // E000, FFFD and FFFE, FFFF and 10000, 10FFFF and 110000. A comparison that is off by one
    // therefore fails on one of the two. The accepted ones cover encodings of one, three and four
    // bytes.
    const Edge edges[] = {{0x1, "\x01"},
                          {0xD7FF, "\xED\x9F\xBF"},
                          {0xD800, nullptr},
                          {0xDFFF, nullptr},
                          {0xE000, "\xEE\x80\x80"},
                          {0xFFFD, "\xEF\xBF\xBD"},
                          {0xFFFE, nullptr},
                          {0xFFFF, nullptr},
                          {0x10000, "\xF0\x90\x80\x80"},
                          {0x10FFFF, "\xF4\x8F\xBF\xBF"},
                          {0x110000, nullptr}};
    for (const Edge& e : edges) {
        char hex[32];
        char decimal[32];
        std::snprintf(hex, sizeof hex, "&#x%X;", e.code);
        std::snprintf(decimal, sizeof decimal, "&#%u;", e.code);
        // Both spellings of a character must agree: 0xD7FF is tried as "&#xD7FF;" and as
        // "&#55295;".
        for (const char* reference : {hex, decimal}) {
            SCOPED_TRACE(reference);
            const std::optional<std::string> text = plainTextOfMarkup(reference);
            if (e.utf8 == nullptr) {
                // The streamed *text is evaluated only when the expectation fails, which is
                // exactly when the optional holds a value to print.
                EXPECT_FALSE(text.has_value()) << *text;
            } else {
                // Comparing optionals instead of dereferencing lets a wrongly refused reference
                // show up as a failed comparison.
                EXPECT_EQ(text, std::optional<std::string>(e.utf8));
            }
        }
    }
}

// Elements nested as deep as a long line allows are read without recursion; one close tag short,
// the markup is refused.
TEST(MarkupText, NestingAsDeepAsALineAllows) {
    // The string is 20000 * 3 + 1 + 20000 * 4 = 140001 bytes long. A reader that called itself
    // once per element would need 20000 nested calls for it.
    std::string markup;
    for (int i = 0; i < 20000; ++i) markup += "<i>";
    markup += "x";
    for (int i = 0; i < 20000; ++i) markup += "</i>";
    EXPECT_EQ(plainTextOfMarkup(markup), std::optional<std::string>("x"));
    // Four characters are exactly one "</i>", which leaves 19999 close tags for 20000 open ones.
    markup.resize(markup.size() - 4);
    EXPECT_EQ(plainTextOfMarkup(markup), std::nullopt);
}

// A piece without a line feed returns nothing and is kept: "1" waits until "0\n" arrives and the
// line comes out as "10". The empty line between two line feeds is reported too, not skipped.
TEST(LineBuffer, JoinsPiecesAndSplitsAtLineFeeds) {
    LineBuffer buffer;
    EXPECT_TRUE(buffer.append("1").empty());
    auto lines = buffer.append("0\n# a\n\n2");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "10");
    EXPECT_EQ(lines[1].text, "# a");
    EXPECT_EQ(lines[2].text, "");
    // The last "2" has no line feed after it, so append holds it back and finish hands it over.
    // Without that call at the end of the input, a final unterminated line would be lost.
    lines = buffer.finish();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "2");
    // finish also empties the buffer, so a second call does not deliver the same line again.
    EXPECT_TRUE(buffer.finish().empty());
}

TEST(LineBuffer, KeepsTheStartOfAnOverlongLine) {
    LineBuffer buffer(8);
    // These are exactly 8 characters, the limit given above. Reaching the limit does not end the
    // line; it is returned when its line feed arrives.
    auto lines = buffer.append("# abcdef");
    EXPECT_TRUE(lines.empty());
    // "ghij" goes past the limit and is dropped, and the line is marked truncated. The rest must
    // not come out as a line of its own, since a remainder made of digits would then be read as a
    // percentage. After the line feed both the count and the mark start afresh, so "50" is whole.
    lines = buffer.append("ghij\n50\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "# abcdef");
    EXPECT_TRUE(lines[0].truncated);
    EXPECT_EQ(lines[1].text, "50");
    EXPECT_FALSE(lines[1].truncated);
}

}  // namespace
