// Inputs with which the fuzz targets (fuzz/) found faults, kept as regression tests named after the
// fault. In the sanitizer build each also shows that no undefined behaviour and no read outside a
// buffer is left on that path.
#include <lumen/ui/canvas.hpp>
#include <lumen/ui/font.hpp>
#include <lumen/ui/image.hpp>
#include <lumen/ui/text.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRegressions = fs::path(LUMEN_FIXTURES_DIR) / "regressions";
const fs::path kFonts = fs::path(LUMEN_FIXTURES_DIR) / "fonts";
const fs::path kImages = fs::path(LUMEN_FIXTURES_DIR) / "images";

std::vector<std::uint8_t> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A file of given bytes in the test's own temporary directory, removed afterwards.
class ScratchFile {
public:
    explicit ScratchFile(const std::vector<std::uint8_t>& bytes)
        : path_(fs::temp_directory_path() / ("lumen-regression-" + std::to_string(getpid()) + "-" +
                                              std::to_string(counter_++))) {
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                     static_cast<std::streamsize>(bytes.size()));
    }
    ~ScratchFile() { fs::remove(path_); }
    const fs::path& path() const { return path_; }

private:
    static inline int counter_ = 0;
    fs::path path_;
};

std::string loadError(const fs::path& path) {
    try {
        (void)lumen::ui::loadImage(path);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

// Every metric and every glyph the font can be asked for, drawn through the window's own call.
void exerciseFont(const lumen::ui::Font& font) {
    std::vector<char32_t> text;
    for (char32_t c = 0; c < 0x180; ++c) text.push_back(c);
    for (int glyph = 0; glyph < 64; ++glyph) {
        for (int next = 0; next < 64; ++next) (void)font.kerning(glyph, next);
        for (const int high : {0x7FFF, 0x8000, 0xFFFF}) {
            (void)font.kerning(glyph, high);
            (void)font.kerning(high, glyph);
        }
    }
    lumen::ui::Canvas canvas(200, 80);
    (void)lumen::ui::drawText(canvas, font, text.data(), text.size(), {0, 0, 200, 80}, 21.0f, 0.0f, 0xFFFFFFFF,
                              true, false);
}

// ---------------------------------------------------------------------------------------------
// Fonts
// ---------------------------------------------------------------------------------------------

// The format-4 character map's entrySelector said 65535: the check replayed 65535 halvings for
// each of the 65536 code points and never finished. It now stops once the range is spent; the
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
// in every lookup, whatever the glyphs asked for. Lookups in `kern` now go through our own unsigned
// binary search.
TEST(FuzzRegression, FontKernPairLeftGlyphAbove7fffIsLookedUpWithoutOverflow) {
    const lumen::ui::Font font(kRegressions / "font-kern-pair-left-glyph-above-7fff.ttf");
    exerciseFont(font);
}

// A composite glyph moved its component's points beyond the 16-bit range stb stores them in
// (a float-to-short conversion with no defined result). Such a font is refused.
TEST(FuzzRegression, FontCompositePointBeyond16BitsIsRefused) {
    try {
        const lumen::ui::Font font(kRegressions / "font-composite-point-beyond-16-bits.ttf");
        FAIL() << "the font was taken";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Invalid UI font");
    }
}

// The real faces, with their many composite glyphs (accents), stay well inside the bound.
TEST(FuzzRegression, RealFontsWithCompositeGlyphsStillLoad) {
    for (const char* name : {"NotoSans-Regular.ttf", "NotoSans-Bold.ttf"}) {
        EXPECT_NO_THROW(exerciseFont(lumen::ui::Font(fs::path(LUMEN_RESOURCES_DIR) / name))) << name;
    }
}

// ---------------------------------------------------------------------------------------------
// Images
// ---------------------------------------------------------------------------------------------

struct RefusedImage {
    const char* name;
    const char* file;  // in tests/fixtures/regressions
    const char* fault;
};

class FuzzRegressionImage : public ::testing::TestWithParam<RefusedImage> {};

TEST_P(FuzzRegressionImage, IsRefusedBeforeTheDecoderMisbehaves) {
    EXPECT_EQ(loadError(kRegressions / GetParam().file), "Invalid UI image") << GetParam().fault;
}

INSTANTIATE_TEST_SUITE_P(
    Files, FuzzRegressionImage,
    ::testing::Values(
        RefusedImage{"JpegHuffmanCountsAbove256", "image-jpeg-huffman-counts-above-256.jpg",
                     "a DHT table of 510 codes made stb write past its 256-entry arrays"},
        RefusedImage{"PngChunkLongerThanFile", "image-png-chunk-longer-than-file.png",
                     "a 71-byte file declaring a 1.3 GB IDAT made stb allocate that much first"},
        RefusedImage{"PngEmptyFirstDataChunk", "image-png-empty-first-data-chunk.png",
                     "an empty first IDAT made stb compute null + 0; the file has no image data"}),
    [](const auto& param) { return std::string(param.param.name); });

// An empty file made stb compute null + 0 from the empty buffer.
TEST(FuzzRegression, EmptyImageFileIsRefused) {
    const ScratchFile empty({});
    EXPECT_EQ(loadError(empty.path()), "Invalid UI image");
}

// Empty IDAT chunks ahead of the data are legal PNG: they are dropped before decoding (that is what
// keeps stb from computing null + 0), and the picture decodes exactly as without them.
TEST(FuzzRegression, PngWithEmptyDataChunksAheadOfTheDataDecodesUnchanged) {
    const std::vector<std::uint8_t> original = readAll(kImages / "rgb8.png");
    std::vector<std::uint8_t> padded = original;
    const std::vector<std::uint8_t> emptyIdat = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E};
    // Two of them, right before the file's own IDAT chunk (its length field starts 4 bytes earlier).
    const auto idat = std::search(padded.begin(), padded.end(), emptyIdat.begin() + 4, emptyIdat.begin() + 8);
    const std::ptrdiff_t at = (idat - padded.begin()) - 4;
    ASSERT_GT(at, 8);
    for (int i = 0; i < 2; ++i) padded.insert(padded.begin() + at, emptyIdat.begin(), emptyIdat.end());

    const ScratchFile plain(original);
    const ScratchFile withEmpty(padded);
    const lumen::ui::Image expected = lumen::ui::loadImage(plain.path());
    const lumen::ui::Image actual = lumen::ui::loadImage(withEmpty.path());
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
    EXPECT_EQ(actual.pixels, expected.pixels);
}

}  // namespace
