// Inputs with which the fuzz targets (fuzz/) found faults, kept as regression tests named after the
// fault. In the sanitizer build each also shows that no undefined behaviour and no read outside a
// buffer is left on that path.
#include "exercise_inputs.hpp"
#include "temp_dir.hpp"
#include "test_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lumen::testing::errorMessage;
using lumen::testing::exerciseFont;

const fs::path kRegressions = fs::path(LUMEN_FIXTURES_DIR) / "regressions";
const fs::path kFonts = fs::path(LUMEN_FIXTURES_DIR) / "fonts";
const fs::path kImages = fs::path(LUMEN_FIXTURES_DIR) / "images";

// An input the library must refuse with its usual error, and the fault it once caused.
struct RefusedInput {
    const char* name;
    const char* file;  // in tests/fixtures/regressions
    const char* fault;
};

// ---------------------------------------------------------------------------------------------
// Fonts
// ---------------------------------------------------------------------------------------------

// The format-4 character map's entrySelector said 65535: the check replayed 65535 halvings for
// each of the 65536 code points and never finished. The check stops once the range is spent; the
// font is sound otherwise and maps code points like the unmodified one.
TEST(FuzzRegression, FontCmapEntrySelector65535LoadsAndMapsLikeTheSoundFont) {
    const lumen::ui::Font damaged(kRegressions / "font-cmap-entry-selector-65535.ttf");
    const lumen::ui::Font sound(kFonts / "tiny.ttf");
    for (const char32_t c : {U'A', U'B', U'C', U' ', U'Z', char32_t{0xE9}}) {
        EXPECT_EQ(damaged.glyphIndex(c), sound.glyphIndex(c)) << "code point " << std::uint32_t{c};
    }
    exerciseFont(damaged);
}

// A kern pair whose left glyph is 0x8000 or more overflowed stb's signed int compare of the pair
// in every lookup, whatever the glyphs asked for. Lookups in `kern` go through our own unsigned
// binary search.
TEST(FuzzRegression, FontKernPairLeftGlyphAbove7fffIsLookedUpWithoutOverflow) {
    const lumen::ui::Font font(kRegressions / "font-kern-pair-left-glyph-above-7fff.ttf");
    exerciseFont(font);
}

class FuzzRegressionFont : public ::testing::TestWithParam<RefusedInput> {};

TEST_P(FuzzRegressionFont, IsRefusedBeforeStbMisbehaves) {
    EXPECT_EQ(errorMessage([] { (void)lumen::ui::Font(kRegressions / GetParam().file); }), "Invalid UI font")
        << GetParam().fault;
}

INSTANTIATE_TEST_SUITE_P(
    Files, FuzzRegressionFont,
    ::testing::Values(
        RefusedInput{"CompositePointBeyond16Bits", "font-composite-point-beyond-16-bits.ttf",
                    "a composite glyph moved its component's points beyond the 16-bit range stb stores "
                    "them in (a float-to-short conversion with no defined result)"},
        RefusedInput{"CmapFormat12GroupAbove2To31", "font-cmap-format12-group-above-2-31.ttf",
                    "a format-12 group starting at code point 0xFFFFFFBE made stb shift 255 left by 24 in a "
                    "signed int while looking up a character"}),
    [](const auto& param) { return std::string(param.param.name); });

// The real faces, with their many composite glyphs (accents), stay well inside the bound.
TEST(FuzzRegression, RealFontsWithCompositeGlyphsStillLoad) {
    for (const char* name : {"NotoSans-Regular.ttf", "NotoSans-Bold.ttf"}) {
        EXPECT_NO_THROW(exerciseFont(lumen::ui::Font(fs::path(LUMEN_RESOURCES_DIR) / name))) << name;
    }
}

// ---------------------------------------------------------------------------------------------
// Images
// ---------------------------------------------------------------------------------------------

class FuzzRegressionImage : public ::testing::TestWithParam<RefusedInput> {};

TEST_P(FuzzRegressionImage, IsRefusedBeforeTheDecoderMisbehaves) {
    EXPECT_EQ(errorMessage([] { (void)lumen::ui::loadImage(kRegressions / GetParam().file); }), "Invalid UI image")
        << GetParam().fault;
}

INSTANTIATE_TEST_SUITE_P(
    Files, FuzzRegressionImage,
    ::testing::Values(
        RefusedInput{"JpegHuffmanCountsAbove256", "image-jpeg-huffman-counts-above-256.jpg",
                     "a DHT table of 510 codes made stb write past its 256-entry arrays"},
        RefusedInput{"PngChunkLongerThanFile", "image-png-chunk-longer-than-file.png",
                     "a 71-byte file declaring a 1.3 GB IDAT made stb allocate that much first"},
        RefusedInput{"PngEmptyFirstDataChunk", "image-png-empty-first-data-chunk.png",
                     "an empty first IDAT made stb compute null + 0; the file has no image data"}),
    [](const auto& param) { return std::string(param.param.name); });

// Scans that use a Huffman table no DHT segment defined: one the image fuzzer found (with the heap
// filled with 0xFF; on a fresh heap it passed), and four one-block files made by
// tests/fixtures/regressions/make_undefined_huffman_jpegs.py. stb_image before 2.28 decoded them
// from whatever its decoder state held there: pixels made of leftover memory, or reads out of
// bounds when that memory indexed its tables. Each file must decode the same whatever the heap held
// before. In this plain build the heap is dirtied with different bytes between the loads; valgrind
// (scripts/memcheck.sh) and the fuzz runs with a filled heap (scripts/fuzz.sh) see the reads of
// never-written memory themselves.
struct UndefinedTableJpeg {
    const char* name;
    const char* file;  // in tests/fixtures/regressions
};

class FuzzRegressionUndefinedHuffmanTable : public ::testing::TestWithParam<UndefinedTableJpeg> {};

// Leaves freed blocks of the sizes a decoder state takes, every byte `fill`, for the next
// allocations to reuse.
void dirtyHeap(std::uint8_t fill) {
    std::vector<void*> blocks;
    for (const std::size_t size : {1u << 10, 4u << 10, 16u << 10, 20u << 10, 24u << 10, 32u << 10, 64u << 10}) {
        void* block = std::malloc(size);
        if (block == nullptr) continue;
        std::memset(block, fill, size);
        asm volatile("" : : "r"(block) : "memory");  // the stores must happen
        blocks.push_back(block);
    }
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) std::free(*block);
}

TEST_P(FuzzRegressionUndefinedHuffmanTable, DecodesTheSameWhateverTheHeapHeld) {
    const fs::path file = kRegressions / GetParam().file;
    dirtyHeap(0x00);
    const lumen::ui::Image clean = lumen::ui::loadImage(file);
    ASSERT_GT(clean.width, 0u);
    ASSERT_GT(clean.height, 0u);
    for (const std::uint8_t fill : std::initializer_list<std::uint8_t>{0xFF, 0xA5, 0x01, 0x80}) {
        dirtyHeap(fill);
        const lumen::ui::Image again = lumen::ui::loadImage(file);
        EXPECT_EQ(again.width, clean.width) << "heap filled with " << int{fill};
        EXPECT_EQ(again.height, clean.height) << "heap filled with " << int{fill};
        EXPECT_EQ(again.pixels, clean.pixels) << "heap filled with " << int{fill};
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, FuzzRegressionUndefinedHuffmanTable,
    ::testing::Values(
        UndefinedTableJpeg{"FoundByFuzzing", "image-jpeg-scan-uses-undefined-huffman-table.jpg"},
        UndefinedTableJpeg{"BaselineDcTable", "image-jpeg-baseline-scan-undefined-dc-table.jpg"},
        UndefinedTableJpeg{"BaselineAcTable", "image-jpeg-baseline-scan-undefined-ac-table.jpg"},
        UndefinedTableJpeg{"ProgressiveDcScan", "image-jpeg-progressive-dc-scan-undefined-table.jpg"},
        UndefinedTableJpeg{"ProgressiveAcScan", "image-jpeg-progressive-ac-scan-undefined-table.jpg"}),
    [](const auto& param) { return std::string(param.param.name); });

// An empty file made stb compute null + 0 from the empty buffer.
TEST(FuzzRegression, EmptyImageFileIsRefused) {
    const lumen::testing::TempDir dir;
    ASSERT_TRUE(lumen::testing::writeFile(dir / "empty", {}));
    EXPECT_EQ(errorMessage([&] { (void)lumen::ui::loadImage(dir / "empty"); }), "Invalid UI image");
}

// Empty IDAT chunks ahead of the data are legal PNG: they are dropped before decoding (that is what
// keeps stb from computing null + 0), and the picture decodes exactly as without them.
TEST(FuzzRegression, PngWithEmptyDataChunksAheadOfTheDataDecodesUnchanged) {
    const std::vector<std::uint8_t> original = lumen::testing::readFile(kImages / "rgb8.png");
    std::vector<std::uint8_t> padded = original;
    const std::vector<std::uint8_t> emptyIdat = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E};
    // Two of them, right before the file's own IDAT chunk (its length field starts 4 bytes earlier).
    const auto idat = std::search(padded.begin(), padded.end(), emptyIdat.begin() + 4, emptyIdat.begin() + 8);
    const std::ptrdiff_t at = (idat - padded.begin()) - 4;
    ASSERT_GT(at, 8);
    for (int i = 0; i < 2; ++i) padded.insert(padded.begin() + at, emptyIdat.begin(), emptyIdat.end());

    const lumen::testing::TempDir dir;
    ASSERT_TRUE(lumen::testing::writeFile(dir / "plain.png", original));
    ASSERT_TRUE(lumen::testing::writeFile(dir / "with-empty.png", padded));
    const lumen::ui::Image expected = lumen::ui::loadImage(dir / "plain.png");
    const lumen::ui::Image actual = lumen::ui::loadImage(dir / "with-empty.png");
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
    EXPECT_EQ(actual.pixels, expected.pixels);
}

}  // namespace
