// The peer of the benchmarks: cairo (image surface, FreeType font backend) drawing the startup
// frame with the same fonts, sizes, positions and colours: a linear gradient backdrop, the title,
// the status line cut to its box, the rounded bar track and fill, and the hint. Not pixel-equal
// to ours (cairo has its own coverage and glyph placement): it is the cost we compare against.
//   CairoFrame peer(dir / "NotoSans-Regular.ttf", dir / "NotoSans-Bold.ttf"); peer.compose(text, 236);
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace lumen::bench {

class CairoFrame {
public:
    // Loads both faces through FreeType once, as the window loads its fonts once. Throws
    // std::runtime_error when FreeType or cairo refuses a face.
    CairoFrame(const std::filesystem::path& regular, const std::filesystem::path& bold);
    ~CairoFrame();
    CairoFrame(const CairoFrame&) = delete;
    CairoFrame& operator=(const CairoFrame&) = delete;

    // A new 640 x 190 ARGB32 surface with the frame's six layers; the status text is ISO 8859-1
    // (one byte, one character) and is cut after the last glyph that fits its 592-pixel box.
    // `fillX` and `fillWidth` give the bar's filled part (pixels). Returns a byte of the result
    // so that the work cannot be optimised away.
    std::uint8_t compose(const std::string& status, std::int32_t fillX, std::int32_t fillWidth);

    // Font size cairo needs for text `pixelHeight` pixels from ascender to descender:
    // pixelHeight * unitsPerEm / (ascender - descender), from the `hhea` table of the face.
    double regularSize(double pixelHeight) const;
    double boldSize(double pixelHeight) const;

    struct Impl;

private:
    Impl* impl_;
};

}  // namespace lumen::bench
