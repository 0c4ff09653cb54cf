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

// The window and the launcher kit are built from the same header, so an edit there changes both
// ends at once and no test between them could notice. Launchers built earlier, and those written
// in other languages from the README's table, would: the terms they rely on are held here by value.
static_assert(sizeof(LumenProgressRecord) == 280);
static_assert(offsetof(LumenProgressRecord, kind) == 0);
static_assert(offsetof(LumenProgressRecord, textLength) == 4);
static_assert(offsetof(LumenProgressRecord, completed) == 8);
static_assert(offsetof(LumenProgressRecord, total) == 16);
static_assert(offsetof(LumenProgressRecord, text) == 24);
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
    {"ControlAndNulPassThrough", std::string("a\tb\0c", 5), std::string("a\tb\0c", 5)},
    {"AboveFfWithoutFoldIsOneMark", "\xC4\xB1 \xE2\x80\xA0 \xE2\x9C\x93", "? ? ?"},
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
    {"DigraphIsNoLetterWithMarks", "\xC7\x85", "?"},
    {"LigatureAndDotlessIKeepTheMark", "\xC5\x93\xC4\xB1", "??"},
    {"Ellipsis", "Loading\xE2\x80\xA6", "Loading..."},
    {"SingleQuotes", "\xE2\x80\x98" "a\xE2\x80\x9B", "'a'"},
    {"DoubleQuotes", "\xE2\x80\x9C" "a\xE2\x80\x9F", "\"a\""},
    {"HyphensAndDashes", "\xE2\x80\x90\xE2\x80\x91\xE2\x80\x92\xE2\x80\x93\xE2\x80\x94\xE2\x80\x95\xE2\x88\x92", "-------"},
    {"Spaces", "a\xE2\x80\x80" "b\xE2\x80\x8A" "c\xE2\x80\xAF" "d", "a b c d"},
    {"NeighboursOfTheRanges", "\xE2\x80\x8B\xE2\x80\x96\xE2\x80\xA0\xE2\x80\xB0", "????"},
    {"BulletIsMiddleDot", "\xE2\x80\xA2 a", "\xB7 a"},
    {"Euro", "5 \xE2\x82\xAC", "5 EUR"},
    {"TradeMarkLongerThanItsUtf8", "X\xE2\x84\xA2", "X(TM)"},
    {"CyrillicCjkEmojiKeepTheMark", "\xD0\x96 \xE4\xB8\xAD \xF0\x9F\x9A\x80", "? ? ?"},
    {"InvalidStillOneMarkPerByte", "\xE2\x80" "x\xC0\xAF", "??x??"},
};

INSTANTIATE_TEST_SUITE_P(Folds, Latin1Conversion, ::testing::ValuesIn(kFoldCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Latin1Length, CutsAt256Characters) {
    EXPECT_EQ(latin1FromUtf8(std::string(300, 'a'), 256), std::string(256, 'a'));
    // 255 + one two-byte character = 256 characters, 257 input bytes: all of it fits.
    EXPECT_EQ(latin1FromUtf8(std::string(255, 'a') + "\xC3\xA9", 256), std::string(255, 'a') + "\xE9");
    // The 257th character is dropped whole, even when its bytes would still fit.
    EXPECT_EQ(latin1FromUtf8(std::string(256, 'a') + "\xC3\xA9", 256), std::string(256, 'a'));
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
    const LumenProgressRecord r = makeProgressRecord(3, 10, "Gr\xC3\xB6\xC3\x9F" "e \xE2\x9C\x93");
    EXPECT_EQ(r.kind, 1u);
    EXPECT_EQ(r.completed, 3u);
    EXPECT_EQ(r.total, 10u);
    ASSERT_EQ(r.textLength, 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.text), 7), "Gr\xF6\xDF" "e ?");
    for (std::size_t i = 7; i < LUMEN_PROGRESS_MAX_TEXT; ++i) ASSERT_EQ(r.text[i], 0) << "byte " << i;
}

TEST(ProgressRecord, KeepsExtremeCountsAsGiven) {
    const LumenProgressRecord r = makeProgressRecord(UINT64_MAX, 0, std::string(400, 'x'));
    EXPECT_EQ(r.completed, UINT64_MAX);
    EXPECT_EQ(r.total, 0u);
    EXPECT_EQ(r.textLength, 256u);
}

TEST(ProgressRecord, IsReadByTheWindowAsTheSameMessage) {
    const LumenProgressRecord r = makeProgressRecord(7, 9, "Caf\xC3\xA9");
    lumen::startup::ProgressMessage m{};
    ASSERT_TRUE(lumen::startup::acceptRecord(reinterpret_cast<const std::uint8_t*>(&r), sizeof r, m));
    EXPECT_EQ(m.kind, lumen::startup::kProgressKind);
    EXPECT_EQ(m.textLength, 4u);
    EXPECT_EQ(m.completed, 7u);
    EXPECT_EQ(m.total, 9u);
    EXPECT_EQ(m.text[3], 0xE9);
}

}  // namespace
