/*
 * Draws one startup frame in software per compose() call and keeps only what is costly to load
 * between calls: the FreeType library, two font faces and the font options. The constructor starts
 * FreeType first and then loads the faces, since each load needs the running library; the
 * destructor releases them in the reverse sense, faces before library. compose() paints back to
 * front on a fresh surface, and its three lines of text go through Impl::text, which relies on the
 * scale and baseline that Impl::load took from each font's metrics.
 */
#include "cairo_frame.hpp"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace lumen::bench {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Same boxes, heights and colours (0xAABBGGRR) as the window's frame.
struct Layer {
    // The box clips the text, while pixelHeight alone sets its scale: the title is 27 pixels high
    // in a box of 36.
    double x, y, width, height, pixelHeight;
    std::uint32_t color;
};
constexpr Layer kTitle{24, 20, 592, 36, 27, 0xFFFFFAF5};
constexpr Layer kStatus{24, 66, 592, 30, 21, 0xFFE2CFB1};
constexpr Layer kHint{24, 142, 450, 28, 17, 0xFFE2CFB1};
constexpr std::uint32_t kBackdropTop = 0xFF4C2A07;
constexpr std::uint32_t kBackdropBottom = 0xFF68490D;
constexpr std::uint32_t kTrackColor = 0xFF60481F;
constexpr std::uint32_t kFillColor = 0xFF3AC6FF;
constexpr char kTitleText[] = "LUMEN WAYFARERS: REMASTERED";
constexpr char kHintText[] = "Please wait...";

// Gives one byte of the colour as 0 to 1. Red is the lowest byte: 0xFF4C2A07 has red 0x07 at shift
// 0, green 0x2A at 8, blue 0x4C at 16 and alpha 0xFF at 24.
double channel(std::uint32_t c, int shift) { return static_cast<double>((c >> shift) & 0xFFu) / 255.0; }

void setColor(cairo_t* cr, std::uint32_t c) {
    cairo_set_source_rgba(cr, channel(c, 0), channel(c, 8), channel(c, 16), channel(c, 24));
}

void addStop(cairo_pattern_t* p, double offset, std::uint32_t c) {
    cairo_pattern_add_color_stop_rgba(p, offset, channel(c, 0), channel(c, 8), channel(c, 16), channel(c, 24));
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Without a new sub-path, cairo would draw a line from the current point to the first arc.
    cairo_new_sub_path(cr);
    // The arcs run clockwise from the top right corner, as y grows downwards; cairo_arc itself
    // adds the straight edge from the end of the previous arc.
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

std::string latin1ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte == '\n') break;  // first line only, as the window shows it
        if (byte < 0x80) {
            out.push_back(ch);
        } else {
            // A byte from 0x80 up becomes two: its top two bits go in the lead byte, its low six
            // in the next. 0xE9 gives 0xC3 0xA9.
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    return out;
}

void destroyFace(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

// Holds a plain pointer, so copies share one reference, which CairoFrame releases. With ascender
// 1000, descender -250 and 1000 units per em, the extent is 1250: a pixelHeight of 25 gives size
// 20 and a baseline 20 pixels down.
struct Face {
    cairo_font_face_t* face = nullptr;
    double ascender = 0;      // hhea, font units
    double unitsPerEm = 0;
    double extent = 0;        // ascender - descender, font units

    // The cairo size (em) for text pixelHeight pixels from ascender to descender.
    double size(double pixelHeight) const { return pixelHeight * unitsPerEm / extent; }
    // Baseline offset below the box top, truncated like the window's.
    double baseline(double pixelHeight) const { return std::trunc(ascender * (pixelHeight / extent)); }
};

}  // namespace

struct CairoFrame::Impl {
    FT_Library library = nullptr;
    Face regular;
    Face bold;
    cairo_font_options_t* options = nullptr;
    // cairo tells user data keys apart by address, so the content doesn't matter.
    cairo_user_data_key_t key{};

    // On success the FreeType face belongs to the cairo face, whose end calls destroyFace. Every
    // failure path frees what was made so far before it throws.
    Face load(const std::filesystem::path& path) {
        FT_Face ft = nullptr;
        if (FT_New_Face(library, path.c_str(), 0, &ft) != 0) {
            throw std::runtime_error("FreeType cannot load " + path.string());
        }
        const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
        // The descender is normally negative, so the difference is the full height. It must be
        // positive because Face divides by it.
        if (hhea == nullptr || hhea->Ascender - hhea->Descender <= 0) {
            FT_Done_Face(ft);
            throw std::runtime_error("no usable hhea table in " + path.string());
        }
        Face face;
        face.ascender = hhea->Ascender;
        face.unitsPerEm = ft->units_per_EM;
        face.extent = hhea->Ascender - hhea->Descender;
        face.face = cairo_ft_font_face_create_for_ft_face(ft, 0);
        // cairo may keep the face in its caches after we let go; FreeType's face goes with it.
        if (cairo_font_face_set_user_data(face.face, &key, ft, destroyFace) != CAIRO_STATUS_SUCCESS) {
            cairo_font_face_destroy(face.face);
            // The user data was not attached, so destroyFace will not run and the face is closed
            // by hand.
            FT_Done_Face(ft);
            throw std::runtime_error("cairo refused " + path.string());
        }
        return face;
    }

    // The layer's text on its baseline, clipped to its box and cut after the last glyph whose
    // advance still ends inside the box (the window cuts the same way).
    void text(cairo_t* cr, const Face& face, const Layer& layer, const std::string& utf8) const {
        cairo_save(cr);
        cairo_rectangle(cr, layer.x, layer.y, layer.width, layer.height);
        cairo_clip(cr);
        cairo_set_font_face(cr, face.face);
        cairo_set_font_size(cr, face.size(layer.pixelHeight));
        cairo_set_font_options(cr, options);
        setColor(cr, layer.color);
        // Taken after face, size and options are set, because it reflects all three. The context
        // owns it, so it isn't destroyed here.
        cairo_scaled_font_t* font = cairo_get_scaled_font(cr);
        cairo_glyph_t* glyphs = nullptr;
        int count = 0;
        const double baseline = layer.y + face.baseline(layer.pixelHeight);
        if (cairo_scaled_font_text_to_glyphs(font, layer.x, baseline, utf8.data(), static_cast<int>(utf8.size()),
                                             &glyphs, &count, nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS) {
            const double right = layer.x + layer.width;
            int kept = 0;
            while (kept < count) {
                // The pen after glyph `kept` is the next glyph's origin, or for the last one its advance.
                double end = 0;
                if (kept + 1 < count) {
                    end = glyphs[kept + 1].x;
                } else {
                    cairo_text_extents_t extents;
                    cairo_scaled_font_glyph_extents(font, &glyphs[kept], 1, &extents);
                    end = glyphs[kept].x + extents.x_advance;
                }
                // The status box ends at 24 + 592 = 616: a glyph whose advance ends at 616 stays,
                // one ending at 616.5 goes, along with everything after it.
                if (end > right) break;
                ++kept;
            }
            cairo_show_glyphs(cr, glyphs, kept);
            cairo_glyph_free(glyphs);
        }
        cairo_restore(cr);
    }
};

CairoFrame::CairoFrame(const std::filesystem::path& regular, const std::filesystem::path& bold)
    : impl_(new Impl) {
    if (FT_Init_FreeType(&impl_->library) != 0) {
        delete impl_;
        throw std::runtime_error("FreeType does not start");
    }
    try {
        impl_->regular = impl_->load(regular);
        impl_->bold = impl_->load(bold);
    } catch (...) {
        // The destructor does not run when the constructor throws, so cleanup happens here. The
        // pointer is null if the regular face itself failed; otherwise the bold one did.
        if (impl_->regular.face != nullptr) cairo_font_face_destroy(impl_->regular.face);
        FT_Done_FreeType(impl_->library);
        delete impl_;
        throw;
    }
    // Plain grey coverage without hinting: the closest cairo comes to stb_truetype's output.
    impl_->options = cairo_font_options_create();
    cairo_font_options_set_antialias(impl_->options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(impl_->options, CAIRO_HINT_STYLE_NONE);
    // Keeps advances fractional, which also decides where text() cuts a line.
    cairo_font_options_set_hint_metrics(impl_->options, CAIRO_HINT_METRICS_OFF);
}

// Our own references go first, because the cache reset below drops only those that cairo holds. No
// other cairo object may be in use in the process at that point.
CairoFrame::~CairoFrame() {
    cairo_font_options_destroy(impl_->options);
    cairo_font_face_destroy(impl_->regular.face);
    cairo_font_face_destroy(impl_->bold.face);
    // Empties cairo's font caches, so the FreeType faces are gone before their library.
    cairo_debug_reset_static_data();
    FT_Done_FreeType(impl_->library);
    delete impl_;
}

double CairoFrame::regularSize(double pixelHeight) const { return impl_->regular.size(pixelHeight); }
double CairoFrame::boldSize(double pixelHeight) const { return impl_->bold.size(pixelHeight); }

std::uint8_t CairoFrame::compose(const std::string& status, std::int32_t fillX, std::int32_t fillWidth) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 640, 190);
    cairo_t* cr = cairo_create(surface);

    // Row centres 0.5 .. 189.5 get the top and the bottom colour exactly, as ours.
    cairo_pattern_t* backdrop = cairo_pattern_create_linear(0, 0.5, 0, 189.5);
    addStop(backdrop, 0, kBackdropTop);
    addStop(backdrop, 1, kBackdropBottom);
    cairo_set_source(cr, backdrop);
    cairo_paint(cr);
    cairo_pattern_destroy(backdrop);

    impl_->text(cr, impl_->bold, kTitle, kTitleText);
    impl_->text(cr, impl_->regular, kStatus, latin1ToUtf8(status));

    setColor(cr, kTrackColor);
    roundedRect(cr, 24, 112, 592, 11, 5);
    cairo_fill(cr);
    // A zero or negative width leaves the bare track.
    if (fillWidth > 0) {
        setColor(cr, kFillColor);
        // The radius stays within half the width and half the height of 11, so the corner arcs
        // cannot overlap: a fill 4 pixels wide gets radius 2.
        const double radius = std::min({5.0, fillWidth / 2.0, 5.5});
        roundedRect(cr, fillX, 112, fillWidth, 11, radius);
        cairo_fill(cr);
    }

    impl_->text(cr, impl_->regular, kHint, kHintText);

    cairo_destroy(cr);
    // Pending drawing must reach the pixel memory before it is read directly.
    cairo_surface_flush(surface);
    // The first byte of the pixel at column 100, row 70, inside the status box. A row takes 640 *
    // 4 bytes, so the offset is 179600. It must be copied out before the surface is destroyed.
    const std::uint8_t sample = cairo_image_surface_get_data(surface)[(70 * 640 + 100) * 4];
    cairo_surface_destroy(surface);
    return sample;
}

}  // namespace lumen::bench
