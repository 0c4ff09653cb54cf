/*
 * Checks that font files load or are refused with the right message, and that glyph lookup,
 * advances, kerning and text width come out as expected. Small fixtures supply metrics simple
 * enough to verify by hand, while the installed Noto font is compared with stb_truetype reading
 * the same bytes. Loading cases go through loadError, which turns the outcome into a string, so a
 * refusal and a success can be compared in the same way. The width tests then build on the
 * metrics: they combine advance, kerning and scale by hand and expect measureText to return the
 * identical float.
 */
#include <lumen/ui/font.hpp>

#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "test_files.hpp"
#include <stb/stb_truetype.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using lumen::ui::Font;
using lumen::ui::measureText;

namespace {

// The tests that read kRegular need the Noto fonts installed here, since readResourceFile throws
// when the file cannot be opened.
const fs::path kNotoDir = "/usr/share/fonts/truetype/noto";
const fs::path kRegular = kNotoDir / "NotoSans-Regular.ttf";
const fs::path kFixtures = fs::path(LUMEN_FIXTURES_DIR) / "fonts";
// tiny.ttf: 1000 units per em, ascender 800, descender -200; glyph 0 advance 600, 'A' (1) 700,
// 'B' (2), ' ' (3) and 'C' (4) past numberOfHMetrics = 2, so 700 as well. No kern, no GPOS.
const fs::path kTiny = kFixtures / "tiny.ttf";
// The same with one kern pair: 'A' then 'B', -100 units.
const fs::path kTinyKern = kFixtures / "tiny-kern.ttf";

using lumen::testing::TempDir;

// `bytes` as the file `name` in `dir`; returns its path.
fs::path placeFile(const TempDir& dir, const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path file = dir / name;
    // EXPECT_TRUE does not stop the caller, so the path is returned even after a failed write; the
    // message then shows which file was not written.
    EXPECT_TRUE(lumen::testing::writeFile(file, bytes)) << file;
    return file;
}

// Builds a Font and throws it away, keeping only the outcome: the error's text, or "(loaded)" when
// the constructor returned. An exception that is not a std::runtime_error passes through and fails
// the calling test.
std::string loadError(const fs::path& path) {
    try {
        Font font(path);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(loaded)";
}

}  // namespace

TEST(ReadResourceFile, ReadsTheWholeFile) {
    const auto bytes = lumen::ui::readResourceFile(kRegular);
    // This must be an ASSERT: the buffer below takes its size from `bytes`, so a wrong size would
    // make the comparison meaningless.
    ASSERT_EQ(bytes.size(), fs::file_size(kRegular));
    std::ifstream in(kRegular, std::ios::binary);
    std::vector<char> expected(bytes.size());
    in.read(expected.data(), static_cast<std::streamsize>(expected.size()));
    // Where char is signed, the byte 0xE9 reads as -23 and would differ from 233, so the lambda
    // converts it back to unsigned before comparing.
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), expected.begin(),
                           [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }));
}

TEST(ReadResourceFile, MissingFileNamesTheFullPath) {
    TempDir dir;
    const fs::path missing = dir / "resources" / "NotoSans-Regular.ttf";
    try {
        lumen::ui::readResourceFile(missing);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot open UI resource: " + missing.string());
    }
    // The Font constructor must pass the reader's error on unchanged, instead of turning it into
    // "Invalid UI font"; that message is for files that open but hold no usable font.
    EXPECT_EQ(loadError(missing), "Cannot open UI resource: " + missing.string());
}

TEST(ReadResourceFile, DirectoryReadsNothing) {
    TempDir dir;
    // A directory counts as an empty read and not as a failure to open. That is why the
    // "directory" case of RefusesFilesThatAreNoSoundFont expects "Invalid UI font".
    EXPECT_TRUE(lumen::ui::readResourceFile(dir.path()).empty());
}

// Real fonts of several makers must pass the guard unchanged.
TEST(FontLoad, OrdinaryTrueTypeFontsLoad) {
    const fs::path fonts[] = {
        kRegular,
        kNotoDir / "NotoSans-Bold.ttf",
        kNotoDir / "NotoSans-Italic.ttf",
        kNotoDir / "NotoSerif-Regular.ttf",
        kNotoDir / "NotoSansMath-Regular.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf",
        "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
        kTiny,
        kTinyKern,
        kFixtures / "many-glyphs-kern.ttf",
        kFixtures / "tiny-gpos.ttf",
    };
    for (const auto& path : fonts) {
        if (!fs::exists(path)) continue;  // DejaVu is optional on a build machine
        EXPECT_EQ(loadError(path), "(loaded)") << path;
    }
}

TEST(FontLoad, EveryFontOfTheSystemThatStbTakesLoads) {
    // The guard refuses only what is damaged: every font stb itself accepts here must load too.
    for (const auto& entry : fs::recursive_directory_iterator("/usr/share/fonts/truetype")) {
        if (entry.path().extension() != ".ttf") continue;
        auto bytes = lumen::ui::readResourceFile(entry.path());
        stbtt_fontinfo info{};
        // The size test comes first because stb takes no length: for a collection it reads the
        // tag, version, count and first offset, which are 16 bytes. A nonzero result means no font
        // was recognised (-1) or the font starts further into a collection, and neither is
        // expected to load here.
        if (bytes.size() < 16 || stbtt_GetFontOffsetForIndex(bytes.data(), 0) != 0 ||
            stbtt_InitFont(&info, bytes.data(), 0) == 0) {
            continue;
        }
        EXPECT_EQ(loadError(entry.path()), "(loaded)") << entry.path();
    }
}

TEST(FontLoad, RefusesFilesThatAreNoSoundFont) {
    TempDir dir;
    const auto noto = lumen::ui::readResourceFile(kRegular);
    // Returns the first `size` bytes of the Noto font; `size` must not exceed the font's length.
    const auto cut = [&](std::size_t size) {
        return std::vector<std::uint8_t>(noto.begin(), noto.begin() + static_cast<std::ptrdiff_t>(size));
    };
    struct Case {
        const char* name;
        fs::path path;
    };
    const std::string text = "This is a text file, not a font.\n";
    // The cuts end in different parts of the font. An sfnt header takes 12 bytes and each table
    // record 16, so 12 bytes leave no record at all, and 100 bytes leave 88 for records: five
    // whole ones and half of the sixth.
    const Case cases[] = {
        {"empty file", placeFile(dir, "empty.ttf", {})},
        {"directory", fs::path(dir.path())},
        {"text file", placeFile(dir, "text.ttf", std::vector<std::uint8_t>(text.begin(), text.end()))},
        {"header only", placeFile(dir, "header.ttf", cut(12))},
        {"16 bytes", placeFile(dir, "16.ttf", cut(16))},
        {"directory cut", placeFile(dir, "dir.ttf", cut(100))},
        {"first kilobyte", placeFile(dir, "1k.ttf", cut(1024))},
        {"half", placeFile(dir, "half.ttf", cut(noto.size() / 2))},
        {"last table cut", placeFile(dir, "most.ttf", cut(noto.size() - 64))},
        {"table outside", kFixtures / "damaged-table-outside.ttf"},
        {"hmtx short", kFixtures / "damaged-hmtx.ttf"},
        {"cmap subtable outside", kFixtures / "damaged-cmap.ttf"},
        {"loca past glyf", kFixtures / "damaged-loca.ttf"},
        {"loca backwards", kFixtures / "damaged-loca-order.ttf"},
        {"glyph points past slot", kFixtures / "damaged-points.ttf"},
        {"composite cycle", kFixtures / "damaged-composite-cycle.ttf"},
        {"head short", kFixtures / "damaged-head.ttf"},
        {"GPOS lookup list outside", kFixtures / "damaged-gpos.ttf"},
        // stb reads these 32-bit values into a signed int, where 2^31 or more is undefined.
        {"unused cmap record at 0xBC000000", kFixtures / "damaged-cmap-unused-record-above-2-31.ttf"},
        {"unused cmap record outside", kFixtures / "damaged-cmap-unused-record-outside.ttf"},
        {"format-12 glyph 0x80000001", kFixtures / "damaged-cmap-format12-glyph-above-2-31.ttf"},
        {"collection version 0xBC000000",
         placeFile(dir, "ttc-version.ttf", {'t', 't', 'c', 'f', 0xBC, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0})},
        {"collection font offset 0xBC000000",
         placeFile(dir, "ttc-offset.ttf", {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0xBC, 0, 0, 0})},
    };
    // Every kind of damage gives the same message, so only the case name tells which one failed.
    for (const Case& c : cases) EXPECT_EQ(loadError(c.path), "Invalid UI font") << c.name;
}

// stb uses the last Unicode record of the character map; the format-4 one before it maps the same.
TEST(FontMetrics, FormatTwelveMapAfterAFormatFourOne) {
    const Font tiny(kTiny);
    const Font twelve(kFixtures / "tiny-format12.ttf");
    for (const char32_t c : {U'A', U'B', U'C', U' ', U'Z', char32_t{0x10FFFF}}) {
        EXPECT_EQ(twelve.glyphIndex(c), tiny.glyphIndex(c)) << std::hex << std::uint32_t{c};
    }
}

TEST(FontLoad, CopiesShareTheLoadedFont) {
    std::vector<Font> copies;
    {
        // The original is destroyed at the end of this block, before the copies are used, so they
        // must keep the font data alive themselves.
        Font font(kTiny);
        copies.assign(3, font);
    }
    for (const Font& copy : copies) EXPECT_EQ(copy.advance(1), 700);
}

TEST(FontMetrics, TinyFixture) {
    const Font font(kTiny);
    EXPECT_EQ(font.ascender(), 800);
    EXPECT_EQ(font.descender(), -200);
    // The divisor is ascender minus descender, 800 - (-200) = 1000. It equals the units per em
    // only in this fixture.
    EXPECT_EQ(font.scaleForPixelHeight(20.0f), 20.0f / 1000.0f);
    struct Case {
        char32_t codePoint;
        int glyph;
        int advance;
    };
    // The last two code points lie beyond Unicode's end at 0x10FFFF; like any unmapped one they
    // must give glyph 0 and its advance of 600.
    const Case cases[] = {
        {U'A', 1, 700}, {U'B', 2, 700}, {U' ', 3, 700},     {U'C', 4, 700},
        {U'Z', 0, 600}, {0x4E00, 0, 600}, {0x10FFFF, 0, 600}, {0x110000, 0, 600},
        {0xFFFFFFFF, 0, 600},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(font.glyphIndex(c.codePoint), c.glyph) << std::hex << std::uint32_t{c.codePoint};
        EXPECT_EQ(font.advance(font.glyphIndex(c.codePoint)), c.advance);
    }
    // Past numberOfHMetrics and past the glyphs: the last long metric; below 0: glyph 0.
    EXPECT_EQ(font.advance(1000), 700);
    EXPECT_EQ(font.advance(-5), 600);
}

TEST(FontMetrics, KerningOnlyWithAKernOrGposTable) {
    const Font plain(kTiny);
    const Font kerned(kTinyKern);
    EXPECT_EQ(plain.kerning(1, 2), 0);
    EXPECT_EQ(kerned.kerning(1, 2), -100);
    // Pairs are ordered: the entry for 'A' then 'B' says nothing about 'B' then 'A'.
    EXPECT_EQ(kerned.kerning(2, 1), 0);
    // A glyph index out of range kerns by 0. It is not replaced by a valid glyph, unlike in
    // advance(), where -5 gives glyph 0's value.
    EXPECT_EQ(kerned.kerning(-1, 2), 0);
    EXPECT_EQ(kerned.kerning(1, 99), 0);
}

// tiny-gpos.ttf: a format-4 map through the glyph index array and by deltas, composite glyphs,
// and GPOS pairs found through a glyph-list coverage, a range coverage and class definitions.
TEST(FontMetrics, GposFixtureMapsAndKerns) {
    const Font font(kFixtures / "tiny-gpos.ttf");
    struct MapCase {
        char32_t codePoint;
        int glyph;
    };
    // 'D' and 0xC2 come right after the mapped runs and check that each run ends where it should.
    const MapCase maps[] = {{U' ', 3}, {U'A', 1}, {U'B', 2}, {U'C', 4}, {U'D', 0}, {0xC0, 5}, {0xC1, 6}, {0xC2, 0}};
    for (const MapCase& c : maps) EXPECT_EQ(font.glyphIndex(c.codePoint), c.glyph) << std::hex << std::uint32_t{c.codePoint};
    struct KernCase {
        int glyph;
        int next;
        int kerning;
    };
    // Glyph 1 is covered by the first subtable, but only with 2 and 4 as the next glyph; the pair
    // {1, 5} must therefore still be found later, through the classes.
    const KernCase kerns[] = {
        {1, 2, -100}, {1, 4, -40}, {2, 1, -60},   // format 1, glyph-list coverage
        {4, 1, -30},  {6, 2, 25},  {5, 1, 0},     // format 1, range coverage (glyph 5's pair set is empty)
        {1, 5, -20},  {2, 6, 15},  {6, 4, 0},     // format 2: class 1 of glyph 1 and class 2 of glyph 2
        {3, 1, 0},                                // in no coverage
    };
    for (const KernCase& c : kerns) EXPECT_EQ(font.kerning(c.glyph, c.next), c.kerning) << c.glyph << ", " << c.next;
}

// stb packs a kern pair as glyph << 16 in a signed int, which overflows from glyph 32768 on.
TEST(FontMetrics, KernTableWithGlyphIndicesPast32767) {
    const Font font(kFixtures / "many-glyphs-kern.ttf");
    // 32800 << 16 is 2149580800, above the signed maximum of 2147483647. The pair {1, 2} below
    // checks that low glyphs are still found in the same table.
    EXPECT_EQ(font.kerning(32800, 1), -50);
    EXPECT_EQ(font.kerning(32800, 2), 0);
    EXPECT_EQ(font.kerning(40000, 1), 0);
    EXPECT_EQ(font.kerning(1, 2), -100);
    EXPECT_EQ(font.advance(32800), 700);
}

TEST(FontMetrics, NotoMatchesStbTruetype) {
    const Font font(kRegular);
    auto bytes = lumen::ui::readResourceFile(kRegular);
    stbtt_fontinfo info{};
    // `info` keeps pointing into `bytes`, so the buffer has to live until the last stb call of
    // this test.
    ASSERT_NE(stbtt_InitFont(&info, bytes.data(), 0), 0);
    int ascent = 0;
    int descent = 0;
    int gap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    EXPECT_EQ(font.ascender(), ascent);
    EXPECT_EQ(font.descender(), descent);
    EXPECT_EQ(font.scaleForPixelHeight(21.0f), stbtt_ScaleForPixelHeight(&info, 21.0f));
    // Every seventh glyph is enough of a sample across the whole font.
    for (int glyph = 0; glyph < info.numGlyphs; glyph += 7) {
        int advance = 0;
        stbtt_GetGlyphHMetrics(&info, glyph, &advance, nullptr);
        EXPECT_EQ(font.advance(glyph), advance);
    }
    const int a = font.glyphIndex(U'A');
    const int v = font.glyphIndex(U'V');
    EXPECT_EQ(a, stbtt_FindGlyphIndex(&info, 'A'));
    // Without this check, the comparison with stb would also pass if both returned 0 and no
    // kerning had been read.
    EXPECT_LT(font.kerning(a, v), 0);  // NotoSans-Regular kerns through GPOS
    EXPECT_EQ(font.kerning(a, v), stbtt_GetGlyphKernAdvance(&info, a, v));
}

TEST(MeasureText, Runs) {
    const Font plain(kTiny);
    const Font kerned(kTinyKern);
    // The scale the fixtures have at a pixel height of 10, their ascender minus descender being
    // 1000.
    const float s = 10.0f / 1000.0f;
    struct Case {
        const char* name;
        const Font* font;
        std::u32string text;
        float spacing;
        float expected;
    };
    // The sums are spelled out because float addition depends on grouping and the results are
    // compared exactly. Spacing goes between glyphs only, so an empty run and a single glyph
    // ignore it.
    const Case cases[] = {
        {"empty run", &plain, U"", 5.0f, 0.0f},
        {"one glyph, spacing ignored", &plain, U"A", 3.0f, 700.0f * s + 0.0f},
        // advance1 * s + (kern * s + 3) + advance2 * s, added in that order
        {"two glyphs, spacing and kerning", &kerned, U"AB", 3.0f,
         700.0f * s + ((700.0f * s + 0.0f) + (-100.0f * s + 3.0f))},
        {"no kern table", &plain, U"AB", 3.0f, 700.0f * s + ((700.0f * s + 0.0f) + (0.0f * s + 3.0f))},
        {"glyph past numberOfHMetrics", &plain, U"C", 0.0f, 700.0f * s + 0.0f},
        {"missing code point is glyph 0", &plain, U"Z", 0.0f, 600.0f * s + 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(measureText(*c.font, c.text.data(), c.text.size(), 10.0f, c.spacing), c.expected)
            << c.name;
    }
    // The same run in round numbers: 7 for 'A', -1 + 3 for kerning and spacing, 7 for 'B',
    // together 16. The comparison allows a small rounding difference.
    EXPECT_FLOAT_EQ(measureText(kerned, U"AB", 2, 10.0f, 3.0f), 16.0f);
}

TEST(MeasureText, NotoSumsAdvancesAndKerningInOrder) {
    const Font font(kRegular);
    const std::u32string text = U"AVATAR Wave, To: 42";
    const float s = font.scaleForPixelHeight(21.0f);
    float expected = 0.0f;
    // Repeats the expected steps of measureText one by one. Kerning and spacing are added to each
    // other before they join the total; adding them separately could round differently and break
    // the exact comparison.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const int g = font.glyphIndex(text[i]);
        expected = static_cast<float>(font.advance(g)) * s + expected;
        // The last glyph has no successor, so it gets neither kerning nor spacing.
        if (i + 1 < text.size()) {
            expected = expected +
                       (static_cast<float>(font.kerning(g, font.glyphIndex(text[i + 1]))) * s + 1.5f);
        }
    }
    EXPECT_EQ(measureText(font, text.data(), text.size(), 21.0f, 1.5f), expected);
}

TEST(MeasureText, DegenerateFloatsAreHarmless) {
    const Font font(kRegular);
    const std::u32string text = U"Hello, world\n";
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(measureText(font, text.data(), text.size(), 0.0f, 0.0f), 0.0f);
    EXPECT_LT(measureText(font, text.data(), text.size(), -20.0f, 0.0f), 0.0f);
    EXPECT_TRUE(std::isnan(measureText(font, text.data(), text.size(), nan, 0.0f)));
    // 3e38 is just below the largest float, about 3.4e38, so the scale is still finite and it is
    // the growing sum that overflows to infinity.
    EXPECT_EQ(measureText(font, text.data(), text.size(), 3e38f, 0.0f), inf);
    // A pair without kerning multiplies 0 by the infinite scale, which gives NaN, and NaN then
    // stays in the sum.
    EXPECT_TRUE(std::isnan(measureText(font, text.data(), text.size(), inf, 0.0f)));  // 0 * inf
    // With one glyph the infinite spacing is never added; with the whole text, below, it makes the
    // width infinite.
    EXPECT_EQ(measureText(font, text.data(), 1, 20.0f, inf), measureText(font, text.data(), 1, 20.0f, 0.0f));
    EXPECT_EQ(measureText(font, text.data(), text.size(), 20.0f, inf), inf);
}
