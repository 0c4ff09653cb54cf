// Status texts from UTF-8 to the record's ISO 8859-1 bytes, and the record itself.
#include <lumen/launcher/latin1.hpp>
#include <lumen/launcher/progress_report.hpp>

#include <lumen/startup/progress_channel.hpp>

#include <gtest/gtest.h>

#include <ostream>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using lumen::launcher::latin1FromUtf8;
using lumen::launcher::makeProgressRecord;
using lumen::launcher::ProgressMessage;

// The window and the launcher kit are built from the same header, so an edit there changes both
// ends at once and no test between them could notice. Launchers built earlier, and those written
// in other languages from the README's table, would: the terms they rely on are held here by value.
static_assert(sizeof(ProgressMessage) == 280);
static_assert(offsetof(ProgressMessage, kind) == 0);
static_assert(offsetof(ProgressMessage, textLength) == 4);
static_assert(offsetof(ProgressMessage, completed) == 8);
static_assert(offsetof(ProgressMessage, total) == 16);
static_assert(offsetof(ProgressMessage, text) == 24);
static_assert(LUMEN_PROGRESS_RECORD_SIZE == 280 && LUMEN_PROGRESS_KIND == 1 && LUMEN_PROGRESS_MAX_TEXT == 256);
static_assert(LUMEN_PROGRESS_CHANNEL_FD == 3);
static_assert(std::string_view(LUMEN_BACKGROUND_TEST_VARIABLE) == "MARLIN_PORT_BACKGROUND_TEST");
static_assert(std::string_view(LUMEN_WINDOW_TITLE) == "Lumen Wayfarers: Remastered");

struct Case {
    const char* name;
    std::string utf8;
    std::string latin1;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class Latin1Conversion : public ::testing::TestWithParam<Case> {};

TEST_P(Latin1Conversion, GivesTheRecordsBytes) {
    EXPECT_EQ(latin1FromUtf8(GetParam().utf8, 256), GetParam().latin1);
}

const Case kCases[] = {
    {"Ascii", "Loading maps 3/4", "Loading maps 3/4"},
    {"Empty", "", ""},
    {"LatinOneTwoByteForms", "Caf\xC3\xA9 \xC3\x9F\xC3\xBF \xC2\xA0|", "Caf\xE9 \xDF\xFF \xA0|"},
    {"AboveFfWithoutFoldIsOneMark", "\xC5\x8B \xE2\x80\xA0 \xE2\x9C\x93", "? ? ?"},
    {"FourByteFormIsOneMark", "go \xF0\x9F\x9A\x80!", "go ?!"},
    {"LoneContinuationByte", "a\x80" "b", "a?b"},
    {"InvalidLeadBytes", "\xFF\xFE\xF5", "???"},
    {"OverlongSlashIsTwoMarks", "\xC0\xAF", "??"},
    {"OverlongThreeByteNul", "\xE0\x80\x80", "???"},
    {"SurrogateHalf", "\xED\xA0\x80", "???"},
    {"AboveMaximumCodePoint", "\xF4\x90\x80\x80", "????"},
    {"LargestCodePoint", "\xF4\x8F\xBF\xBF", "?"},
    {"SequenceCutByEndOfText", "ab\xE2\x82", "ab??"},
    {"SequenceCutByAscii", "\xE2\x82" "x", "??x"},
};

INSTANTIATE_TEST_SUITE_P(Utf8, Latin1Conversion, ::testing::ValuesIn(kCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Characters above U+00FF that have a near ISO 8859-1 text, the edges of each folded range, and
// their neighbours that keep the mark.
const Case kFoldCases[] = {
    {"LStroke", "\xC5\x81", "L"},
    {"ZAcute", "\xC5\xBA", "z"},
    {"ODoubleAcute", "\xC5\x91", "o"},
    {"SCommaBelow", "\xC8\x99", "s"},
    {"GBreve", "\xC4\x9F", "g"},
    {"AMacronFirstAboveFf", "\xC4\x80", "A"},
    {"VietnameseEWithCircumflexAndDotBelow", "\xE1\xBB\x87", "e"},
    {"LatinOneLetterKept", "\xC3\xA9\xC3\x89", "\xE9\xC9"},
    {"CityName", "\xC5\x81\xC3\xB3" "d\xC5\xBA", "L\xF3" "dz"},
    {"DigraphByItsCompatibilityLetters", "\xC7\x85", "Dz"},
    {"LetterWithMarksKeepsItsBaseLetter", "\xC7\xBB\xC7\x96", "au"},
    {"Ellipsis", "Loading\xE2\x80\xA6", "Loading..."},
    {"SingleQuotes", "\xE2\x80\x98" "a\xE2\x80\x9B", "'a'"},
    {"DoubleQuotes", "\xE2\x80\x9C" "a\xE2\x80\x9F", "\"a\""},
    {"HyphensAndDashes", "\xE2\x80\x90\xE2\x80\x91\xE2\x80\x92\xE2\x80\x93\xE2\x80\x94\xE2\x80\x95\xE2\x88\x92", "-------"},
    {"Spaces", "a\xE2\x80\x80" "b\xE2\x80\x8A" "c\xE2\x80\xAF" "d", "a b c d"},
    {"NeighboursOfTheRanges", "\xE2\x80\x96\xE2\x80\xA0\xE2\x80\xB0\xE2\x80\xB8\xE2\x80\xBB", "?????"},
    {"BulletIsMiddleDot", "\xE2\x80\xA2 a", "\xB7 a"},
    {"Euro", "5 \xE2\x82\xAC", "5 EUR"},
    {"TradeMarkLongerThanItsUtf8", "X\xE2\x84\xA2", "X(TM)"},
    {"CyrillicCjkEmojiKeepTheMark", "\xD0\x96 \xE4\xB8\xAD \xF0\x9F\x9A\x80", "? ? ?"},
    {"InvalidStillOneMarkPerByte", "\xE2\x80" "x\xC0\xAF", "??x??"},
};

INSTANTIATE_TEST_SUITE_P(Folds, Latin1Conversion, ::testing::ValuesIn(kFoldCases),
                         [](const auto& p) { return std::string(p.param.name); });

// The fault "text that scripts really print": colours and other escape sequences, tabs and
// control characters showed as boxes, zero-width and bidi characters and the byte-order mark as
// '?', a decomposed letter as the letter and '?', and ligatures, dotless i and single guillemets
// as '?'.
const Case kScriptOutputCases[] = {
    {"Colours", "\x1B[1;32mOK\x1B[0m done \x1B[38;5;208morange\x1B[m", "OK done orange"},
    {"CursorMovesAndErasing", "\x1B[2K\x1B[1G\x1B[?25lLoading\x1B[?25h\x1B[3A", "Loading"},
    {"TitleEndedByBel", "\x1B]0;build: step 3\x07" "Compiling", "Compiling"},
    {"LinkEndedByStringTerminator", "see \x1B]8;;https://example.org/a\x1B\\the log\x1B]8;;\x1B\\.", "see the log."},
    {"UnendedStringHidesTheRest", "Done\x1B]0;title \xC3\xA9\nmore", "Done"},
    {"EscInsideStringStartsASequence", "\x1B]2;title\x1B[31mred", "red"},
    {"TwoByteAndCharacterSetSequences", "\x1B(B\x1B[m\x1B" "7a\x1B" "8\x1B=b\x1B#8", "ab"},
    {"SequenceEndsAtACharacterItCannotHold", "\x1B[3\xC3\xA9t\x1B\xC3\xA9", "\xE9t\xE9"},
    {"LoneEscAtTheEnd", "done\x1B", "done"},
    {"C1FormsOfTheSequences", "\xC2\x9B" "31mred\xC2\x9D" "0;title\xC2\x9C!", "red!"},
    {"TabBecomesASpace", "a\tb", "a b"},
    {"LineFeedStays", "one\ntwo", "one\ntwo"},
    {"ControlCharactersDropped", std::string("a\0b\r\x07\x08\x7F" "c\x1A", 10), "abc"},
    {"C1ControlsDropped", "a\xC2\x80" "b\xC2\x85" "c\xC2\x9F", "abc"},
    {"ByteOrderMark", "\xEF\xBB\xBF" "50%", "50%"},
    {"ZeroWidthAndBidiCharacters",
     "a\xE2\x80\x8B" "b\xE2\x80\x8D" "c\xE2\x80\x8E\xE2\x80\x8F" "d\xE2\x80\xAA" "e\xE2\x80\xAC"
     "f\xE2\x81\xA6" "g\xE2\x81\xA9\xE2\x81\xA0" "h\xD8\x9C" "i\xEF\xBB\xBF" "j",
     "abcdefghij"},
    {"VariationSelectorsAndSoftHyphen", "\xE2\x9C\x94\xEF\xB8\x8F co\xC2\xAD" "op 1\xEF\xB8\x8F\xE2\x83\xA3", "? coop 1"},
    {"DecomposedAcute", "Cafe\xCC\x81", "Caf\xE9"},
    {"DecomposedCityName", "\xC5\x81o\xCC\x81" "dz\xCC\x81", "L\xF3" "dz"},
    {"DecomposedMarksInEitherOrder", "Vie\xCC\xA3\xCC\x82t Vie\xCC\x82\xCC\xA3t", "Viet Viet"},
    {"PrecomposedLetterAndAMarkComposeFurther", "\xC3\xAA\xCC\xA3 \xC3\xA5\xCC\x81", "e a"},
    {"SingletonsBecomeTheirLetter", "\xE2\x84\xAB \xE2\x84\xAA", "\xC5 K"},
    {"MarkThatComposesNothingIsDropped", "x\xCC\x81 \xCC\x81start \xD0\x96\xCC\x86", "x start ?"},
    {"MarksOfClassZeroThatJoinNothing", "a\xE2\x83\x9D \xE0\xAC\xBE", "a "},
    {"GraphemeJoinerKeepsAMarkApart", "e\xCD\x8F\xCC\x81", "e"},
    {"DecomposedHangulIsOneSyllable", "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8 \xEA\xB0\x81", "? ?"},
    {"LigaturesAndDotlessI", "\xC5\x93uvre \xC5\x92 \xC4\xB3s \xEF\xAC\x81le \xC4\xB1", "oeuvre OE ijs file i"},
    {"SingleGuillemets", "\xE2\x80\xB9" "a\xE2\x80\xBA \xC2\xAB" "b\xC2\xBB", "<a> \xAB" "b\xBB"},
    {"CompatibilityLetters", "\xEF\xBC\xA1\xF0\x9D\x90\x80\xE2\x85\xA7 \xE2\x84\x96 5\xE3\x8E\x8F \xC7\xBC",
     "AAVIII No 5kg \xC6"},
    {"InvalidBytesStillOneMarkEach", "\x1B[1m\xFF\x1B[0m\xCC\x81\xC0", "??"},
};

INSTANTIATE_TEST_SUITE_P(ScriptOutput, Latin1Conversion, ::testing::ValuesIn(kScriptOutputCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Latin1Length, CutsAt256Characters) {
    EXPECT_EQ(latin1FromUtf8(std::string(300, 'a'), 256), std::string(256, 'a'));
    // 255 + one two-byte character = 256 characters, 257 input bytes: all of it fits.
    EXPECT_EQ(latin1FromUtf8(std::string(255, 'a') + "\xC3\xA9", 256), std::string(255, 'a') + "\xE9");
    // The 257th character is dropped whole, even when its bytes would still fit.
    EXPECT_EQ(latin1FromUtf8(std::string(256, 'a') + "\xC3\xA9", 256), std::string(256, 'a'));
    // A character is what composing makes of it: "e" and U+0301 are the 256th character.
    EXPECT_EQ(latin1FromUtf8(std::string(255, 'a') + "e\xCC\x81", 256), std::string(255, 'a') + "\xE9");
    // Dropped characters take no room: 256 'a' fit with escape sequences around them.
    EXPECT_EQ(latin1FromUtf8("\x1B[1m" + std::string(256, 'a') + "\x1B[0m\xE2\x80\x8B", 256), std::string(256, 'a'));
    // A long multi-byte text: 256 characters of 3 bytes each = 768 input bytes.
    std::string checks;
    for (int i = 0; i < 300; ++i) checks += "\xE2\x9C\x93";
    EXPECT_EQ(latin1FromUtf8(checks, 256), std::string(256, '?'));
}

TEST(Latin1Length, NeverSplitsAFold) {
    const std::string euro = "\xE2\x82\xAC";
    // "EUR" needs bytes 255 to 257: it is left out whole, and so is what follows it.
    EXPECT_EQ(latin1FromUtf8(std::string(254, 'a') + euro + "b", 256), std::string(254, 'a'));
    EXPECT_EQ(latin1FromUtf8(std::string(253, 'a') + euro, 256), std::string(253, 'a') + "EUR");
    EXPECT_EQ(latin1FromUtf8(std::string(255, 'a') + "\xE2\x80\xA6", 256), std::string(255, 'a'));
    EXPECT_EQ(latin1FromUtf8(std::string(255, 'a') + "\xEF\xAC\x81", 256), std::string(255, 'a'));  // "fi"
    // 85 euro signs are 255 bytes of "EUR"; the 86th does not fit.
    std::string euros;
    for (int i = 0; i < 300; ++i) euros += euro;
    std::string expected;
    for (int i = 0; i < 85; ++i) expected += "EUR";
    EXPECT_EQ(latin1FromUtf8(euros, 256), expected);

    unsigned char out[4] = {0x55, 0x55, 0x55, 0x55};
    EXPECT_EQ(latin1FromUtf8("\xE2\x84\xA2", out, 3), 0u);
    EXPECT_EQ(out[0], 0x55);
    EXPECT_EQ(latin1FromUtf8("\xE2\x84\xA2", out, 4), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), 4), "(TM)");
}

TEST(Latin1Length, StringGrowsPastItsInputUpToMaxBytes) {
    // 86 trade mark signs: 258 bytes in, 344 bytes folded, cut to 64 whole "(TM)" in 256.
    std::string marks;
    std::string expected;
    for (int i = 0; i < 86; ++i) marks += "\xE2\x84\xA2";
    for (int i = 0; i < 64; ++i) expected += "(TM)";
    EXPECT_EQ(latin1FromUtf8(marks, 256), expected);
    EXPECT_EQ(latin1FromUtf8(marks, 1000).size(), 344u);
    // Any limit works, however large, without reserving it.
    EXPECT_EQ(latin1FromUtf8("\xE2\x84\xA2", SIZE_MAX), "(TM)");
}

TEST(Latin1Length, WritesNothingWithoutRoom) {
    unsigned char out[4] = {0x55, 0x55, 0x55, 0x55};
    EXPECT_EQ(latin1FromUtf8("abc", out, 0), 0u);
    EXPECT_EQ(out[0], 0x55);
    EXPECT_EQ(latin1FromUtf8("\xC3\xA9\xC3\xA9\xC3\xA9", out, 2), 2u);
    EXPECT_EQ(out[0], 0xE9);
    EXPECT_EQ(out[1], 0xE9);
    EXPECT_EQ(out[2], 0x55);
}

TEST(ProgressRecord, CarriesCountsTextAndZeroPadding) {
    const ProgressMessage r = makeProgressRecord(3, 10, "Gr\xC3\xB6\xC3\x9F" "e \xE2\x9C\x93");
    EXPECT_EQ(r.kind, 1u);
    EXPECT_EQ(r.completed, 3u);
    EXPECT_EQ(r.total, 10u);
    ASSERT_EQ(r.textLength, 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.text), 7), "Gr\xF6\xDF" "e ?");
    for (std::size_t i = 7; i < LUMEN_PROGRESS_MAX_TEXT; ++i) ASSERT_EQ(r.text[i], 0) << "byte " << i;
}

TEST(ProgressRecord, KeepsExtremeCountsAsGiven) {
    const ProgressMessage r = makeProgressRecord(UINT64_MAX, 0, std::string(400, 'x'));
    EXPECT_EQ(r.completed, UINT64_MAX);
    EXPECT_EQ(r.total, 0u);
    EXPECT_EQ(r.textLength, 256u);
}

TEST(ProgressRecord, IsReadByTheWindowAsTheSameMessage) {
    const ProgressMessage r = makeProgressRecord(7, 9, "Caf\xC3\xA9");
    lumen::startup::ProgressMessage m{};
    ASSERT_TRUE(lumen::startup::acceptRecord(reinterpret_cast<const std::uint8_t*>(&r), sizeof r, m));
    EXPECT_EQ(m.kind, lumen::startup::kProgressKind);
    EXPECT_EQ(m.textLength, 4u);
    EXPECT_EQ(m.completed, 7u);
    EXPECT_EQ(m.total, 9u);
    EXPECT_EQ(m.text[3], 0xE9);
}

}  // namespace
