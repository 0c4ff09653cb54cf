// Status texts from UTF-8 to the record's ISO 8859-1 bytes, and the record itself.
#include <lumen/launcher/latin1.hpp>
#include <lumen/launcher/progress_report.hpp>

#include "progress_message.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <cstddef>
#include <cstring>
#include <string>

namespace {

using lumen::launcher::latin1FromUtf8;
using lumen::launcher::makeProgressRecord;

// The launcher's C layout and the window's own record must be the same bytes.
static_assert(sizeof(LumenProgressRecord) == sizeof(lumen::startup::ProgressMessage));
static_assert(offsetof(LumenProgressRecord, kind) == offsetof(lumen::startup::ProgressMessage, kind));
static_assert(offsetof(LumenProgressRecord, textLength) == offsetof(lumen::startup::ProgressMessage, textLength));
static_assert(offsetof(LumenProgressRecord, completed) == offsetof(lumen::startup::ProgressMessage, completed));
static_assert(offsetof(LumenProgressRecord, total) == offsetof(lumen::startup::ProgressMessage, total));
static_assert(offsetof(LumenProgressRecord, text) == offsetof(lumen::startup::ProgressMessage, text));
static_assert(LUMEN_PROGRESS_KIND == lumen::startup::kProgressKind);
static_assert(LUMEN_PROGRESS_MAX_TEXT == lumen::startup::kMaxTextLength);

struct Case {
    const char* name;
    std::string utf8;
    std::string latin1;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }
};

class Latin1Conversion : public ::testing::TestWithParam<Case> {};

TEST_P(Latin1Conversion, GivesOneByteOrOneMarkPerCharacter) {
    EXPECT_EQ(latin1FromUtf8(GetParam().utf8, 256), GetParam().latin1);
}

const Case kCases[] = {
    {"Ascii", "Loading maps 3/4", "Loading maps 3/4"},
    {"Empty", "", ""},
    {"LatinOneTwoByteForms", "Caf\xC3\xA9 \xC3\x9F\xC3\xBF \xC2\xA0|", "Caf\xE9 \xDF\xFF \xA0|"},
    {"ControlAndNulPassThrough", std::string("a\tb\0c", 5), std::string("a\tb\0c", 5)},
    {"AboveFfIsOneMark", "\xC4\x80 \xE2\x82\xAC \xE2\x9C\x93", "? ? ?"},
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

TEST(Latin1Length, CutsAt256Characters) {
    EXPECT_EQ(latin1FromUtf8(std::string(300, 'a'), 256), std::string(256, 'a'));
    // 255 + one two-byte character = 256 characters, 257 input bytes: all of it fits.
    EXPECT_EQ(latin1FromUtf8(std::string(255, 'a') + "\xC3\xA9", 256), std::string(255, 'a') + "\xE9");
    // The 257th character is dropped whole, even when its bytes would still fit.
    EXPECT_EQ(latin1FromUtf8(std::string(256, 'a') + "\xC3\xA9", 256), std::string(256, 'a'));
    // A long multi-byte text: 256 characters of 3 bytes each = 768 input bytes.
    std::string euros;
    for (int i = 0; i < 300; ++i) euros += "\xE2\x82\xAC";
    EXPECT_EQ(latin1FromUtf8(euros, 256), std::string(256, '?'));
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
    std::memcpy(&m, &r, sizeof m);
    EXPECT_EQ(m.kind, lumen::startup::kProgressKind);
    EXPECT_EQ(m.textLength, 4u);
    EXPECT_EQ(m.completed, 7u);
    EXPECT_EQ(m.total, 9u);
    EXPECT_EQ(m.text[3], 0xE9);
}

}  // namespace
