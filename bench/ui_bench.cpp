// Benchmarks of every lumen::ui operation at the sizes the startup window uses, of composeFrame,
// and of two reference points measured in the same run: the floor (the bytes of one frame set and
// copied once) and the peer (cairo drawing the same frame). A summary after the run gives each
// composeFrame figure as a multiple of both.
//   build-bench/bench/lumen_ui_bench [--benchmark_filter=compose|cairo|floor] [--benchmark_repetitions=5]
//
// Sections of this file:
//   Inputs                 texts, images and fonts every benchmark shares (Context)
//   Reference points       the floor and cairo's frame
//   Shapes, Text, Images and captures, The frame
//                          one register function each, in the order of the library's headers
//   Summary                composeFrame as multiples of the floor and of cairo; main
#include "cairo_frame.hpp"

#include <lumen/launcher/progress_report.hpp>
#include <lumen/startup/frame.hpp>
#include <lumen/ui/canvas.hpp>
#include <lumen/ui/font.hpp>
#include <lumen/ui/image.hpp>
#include <lumen/ui/text.hpp>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lumen::launcher::makeProgressRecord;
using lumen::startup::ProgressMessage;
using lumen::ui::Canvas;
using lumen::ui::Color;
using lumen::ui::Font;
using lumen::ui::Image;
using lumen::ui::Rect;

// ---------------------------------------------------------------------------------------------
// Inputs
// ---------------------------------------------------------------------------------------------

constexpr std::size_t kFrameBytes = 640 * 190 * 4;  // 486,400
// The cairo peer of the initial frame has the sliding segment's place for this tick count written
// out as numbers in registerReferences, so a change here needs new numbers there, or the two
// programs draw different frames.
constexpr std::uint64_t kSlidingTicks = 2400;        // the segment in mid-track, all 90 pixels

const char kStatus60[] = "Compiling shaders: terrain/cliff_rock_detail_normal.frag 37%";
// sizeof counts the terminating NUL, hence the minus one. The length is part of several benchmark
// names, so an edit that changes it stops the build.
static_assert(sizeof kStatus60 - 1 == 60);

// A status line far wider than its box: the window draws only what fits (about 90 characters).
std::string longStatus() {
    // The prefix has 22 characters and the path 58. Four copies give 254, still under 256, so a
    // fifth is added (312) and resize cuts the line back to exactly 256, in the middle of a path.
    std::string s = "Verifying game files: ";
    const std::string path = "/opt/lumen/wayfarers/data/packs/world_0042/terrain/cliffs/";
    while (s.size() < 256) s += path;
    s.resize(256);
    return s;
}

const char kParagraph[] =
    "The first start after an update rebuilds the shader cache for your graphics card and "
    "verifies every game file against its checksum. This can take a few minutes on slower "
    "disks; later starts reuse the cache and take only seconds. You can keep working in other "
    "windows meanwhile: the game opens as soon as everything is ready, and this window closes "
    "by itself.";

// Turns each byte into one code point, which is right for the ASCII texts used here; a multi-byte
// UTF-8 character would come out as several. The cast to unsigned char keeps a byte above 127 from
// being sign-extended into a huge code point where char is signed.
std::u32string widen(const std::string& s) {
    std::u32string out;
    for (const char c : s) out.push_back(static_cast<unsigned char>(c));
    return out;
}

// Smooth colour ramps with a little noise and varying alpha: compresses like a picture, not
// like a flat fill, and exercises every branch of the compositing rule.
Image makeImage(std::uint32_t width, std::uint32_t height) {
    Image image;
    image.width = width;
    image.height = height;
    // Widening the first factor makes the whole product std::size_t arithmetic. The largest
    // picture here, 4096 x 4096, takes 67,108,864 bytes.
    image.pixels.resize(std::size_t{width} * height * 4);
    // The seed is fixed, so a given size yields the same pixels in each run and timings stay
    // comparable between runs.
    std::uint32_t seed = 12345;
    std::uint8_t* p = image.pixels.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x, p += 4) {
            // A linear congruential step that relies on unsigned arithmetic wrapping modulo 2^32.
            // The noise is taken from the top byte because the low bits of such a generator repeat
            // with short periods.
            seed = seed * 1664525u + 1013904223u;
            const std::uint32_t noise = (seed >> 24) & 15u;
            // The ramp reaches at most 254 and the noise adds up to 15, so the sum can pass 255
            // and the mask wraps it: 254 + 15 = 269 becomes 13. The blue-side ramp two lines down
            // stays between 64 and 190 and does not wrap.
            p[0] = static_cast<std::uint8_t>((x * 255u / width + noise) & 0xFFu);
            p[1] = static_cast<std::uint8_t>((y * 255u / height + noise) & 0xFFu);
            p[2] = static_cast<std::uint8_t>(((x + y) * 127u / (width + height) + 64u) & 0xFFu);
            // The first 8 columns of each 64 are half transparent and the rest opaque, so one row
            // mixes blended and plainly copied pixels.
            p[3] = static_cast<std::uint8_t>(x % 64u < 8u ? 128u : 255u);
        }
    }
    return image;
}

Canvas canvasFrom(const Image& image) {
    Canvas canvas(image.width, image.height);
    // The length comes from the image, so this relies on the canvas storing its rows without
    // padding at 4 bytes a pixel, and on image.pixels holding exactly width * height * 4 bytes.
    std::memcpy(canvas.pixels().data(), image.pixels.data(), image.pixels.size());
    return canvas;
}

// A starting canvas with opaque, non-uniform content for the benchmarks that blend. They call it
// before their timed loop, so the gradient is not part of their figures.
Canvas backdrop() {
    Canvas canvas(640, 190);
    canvas.fillVerticalGradient({0, 0, 640, 190}, 0xFF4C2A07, 0xFF68490D);
    return canvas;
}

// Owns what the benchmarks share. The registered lambdas keep references and pointers into it, so
// it must stay alive, at the same address, until the run is over. Member order matters as well:
// resources comes first because the initialisers of the fonts and of the cairo frame read it.
struct Context {
    fs::path resources = LUMEN_RESOURCES_DIR;
    Font regular{resources / "NotoSans-Regular.ttf"};
    Font bold{resources / "NotoSans-Bold.ttf"};
    lumen::bench::CairoFrame cairo{resources / "NotoSans-Regular.ttf", resources / "NotoSans-Bold.ttf"};
    std::u32string title = U"LUMEN WAYFARERS: REMASTERED";
    std::u32string hint = U"Please wait...";
    std::u32string status60 = widen(kStatus60);
    std::u32string status256 = widen(longStatus());
    std::u32string paragraph = widen(kParagraph);
    fs::path dir;
    Image frameImage;    // a composed frame, as an image
    // Empty until makeFiles fills it, as are the other image and canvas members; a benchmark that
    // uses them has to call makeFiles first.
    Canvas frameCanvas{0, 0};
    Image bigImage;      // 4096 x 4096
    Canvas bigCanvas{0, 0};

    Context() {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/lumen-bench-XXXXXX";
        // A throw here means the destructor does not run, which is fine because no directory
        // exists yet; main catches the exception and reports it.
        if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        dir = pattern;
    }
    // The files the codec benchmarks read and write, made on first use so that a filtered run
    // (and a profile of it) does not pay seconds of encoding for them.
    void makeFiles() {
        // The composed frame's pixels double as the "already made" mark, so each codec benchmark
        // can call this and only the first call does the work.
        if (!frameImage.pixels.empty()) return;
        const Canvas frame = lumen::startup::composeFrame(regular, bold, makeProgressRecord(40, 100, kStatus60), 0);
        frameImage.width = frame.width();
        frameImage.height = frame.height();
        frameImage.pixels = frame.pixels();
        frameCanvas = canvasFrom(frameImage);
        lumen::ui::writeCapture(frameCanvas, dir / "frame.png");
        // Image and canvas each hold their own 64 MiB copy of this picture from here until the
        // Context goes.
        bigImage = makeImage(4096, 4096);
        bigCanvas = canvasFrom(bigImage);
        lumen::ui::writeCapture(bigCanvas, dir / "picture.png");
    }
    ~Context() {
        // The error_code overload reports a failed removal through its argument. The throwing one
        // could let an exception out of a destructor, which would end the program.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

// ---------------------------------------------------------------------------------------------
// Reference points
// ---------------------------------------------------------------------------------------------

void registerReferences(Context& ctx) {
    benchmark::RegisterBenchmark("floor/frame_bytes", [](benchmark::State& state) {
        // Both buffers are allocated, and zeroed by the vector constructor, before the loop, so
        // neither the allocation nor the first touch of their pages is timed.
        std::vector<std::uint8_t> frame(kFrameBytes);
        std::vector<std::uint8_t> texture(kFrameBytes);
        for (auto _ : state) {
            std::memset(frame.data(), 0, kFrameBytes);
            benchmark::ClobberMemory();
            std::memcpy(texture.data(), frame.data(), kFrameBytes);
            benchmark::DoNotOptimize(texture.data());
            benchmark::ClobberMemory();
        }
        // Each iteration counts its bytes twice, once for the memset and once for the memcpy:
        // 972,800 bytes.
        state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFrameBytes * 2));
    });
    struct Peer {
        const char* name;
        std::string status;
        std::int32_t fillX;
        std::int32_t fillWidth;
    };
    // These must describe the same pictures as the composeFrame cases with the same suffix,
    // because the summary divides one by the other. The bar starts at x = 24 and is 592 wide, so
    // 40 of 100 fills 592 * 0.4 = 236.8, cut to 236 pixels.
    const std::vector<Peer> peers = {
        {"cairo/frame/initial", "", 24 + 210, 90},  // the sliding segment at kSlidingTicks
        {"cairo/frame/status60", kStatus60, 24, 236},
        {"cairo/frame/status256", longStatus(), 24, 236},
    };
    for (const Peer& peer : peers) {
        // The peer is captured by value because this vector is gone when the function returns,
        // while the lambda runs later, from RunSpecifiedBenchmarks. Only ctx, which outlives the
        // run, is captured by reference.
        benchmark::RegisterBenchmark(peer.name, [&ctx, peer](benchmark::State& state) {
            for (auto _ : state) {
                benchmark::DoNotOptimize(ctx.cairo.compose(peer.status, peer.fillX, peer.fillWidth));
            }
        });
    }
}

// ---------------------------------------------------------------------------------------------
// Shapes
// ---------------------------------------------------------------------------------------------

void registerShapes() {
    struct Fill {
        const char* name;
        Color color;
    };
    // The top byte of a colour is its alpha: 0xFF replaces what is below, 0x80 has to be blended
    // with it. Both fills cover all 121,600 pixels of the canvas.
    for (const Fill fill : {Fill{"canvas/fillRect/opaque", 0xFF4C2A07}, Fill{"canvas/fillRect/translucent", 0x80FFFAF5}}) {
        benchmark::RegisterBenchmark(fill.name, [fill](benchmark::State& state) {
            // Made once for the whole loop, so the translucent fill is laid over its own earlier
            // results and the pixels soon settle near the fill colour.
            Canvas canvas = backdrop();
            for (auto _ : state) {
                canvas.fillRect({0, 0, 640, 190}, fill.color);
                benchmark::DoNotOptimize(canvas.pixels().data());
            }
        });
    }
    benchmark::RegisterBenchmark("canvas/fillVerticalGradient", [](benchmark::State& state) {
        Canvas canvas(640, 190);
        for (auto _ : state) {
            canvas.fillVerticalGradient({0, 0, 640, 190}, 0xFF4C2A07, 0xFF68490D);
            benchmark::DoNotOptimize(canvas.pixels().data());
        }
    });
    benchmark::RegisterBenchmark("canvas/fillRoundedRect/track", [](benchmark::State& state) {
        Canvas canvas = backdrop();
        for (auto _ : state) {
            // The box leaves 24 pixels on either side (24 + 592 = 616 of 640), and a radius of 5
            // in a height of 11 rounds almost the whole of both ends.
            canvas.fillRoundedRect({24, 112, 592, 11}, 5, 0xFF60481F);
            benchmark::DoNotOptimize(canvas.pixels().data());
        }
    });
    benchmark::RegisterBenchmark("canvas/fillRoundedRect/translucent_panel", [](benchmark::State& state) {
        Canvas canvas = backdrop();
        for (auto _ : state) {
            // Alpha 0x60 is 96 of 255. Repeated on one canvas, the black panel darkens the area
            // under it further with each iteration until it is practically black.
            canvas.fillRoundedRect({16, 12, 608, 166}, 12, 0x60000000);
            benchmark::DoNotOptimize(canvas.pixels().data());
        }
    });
    benchmark::RegisterBenchmark("canvas/drawLine/diagonal_2px", [](benchmark::State& state) {
        Canvas canvas = backdrop();
        for (auto _ : state) {
            canvas.drawLine(0, 0, 639, 189, 0xFFFFFAF5, 2);
            benchmark::DoNotOptimize(canvas.pixels().data());
        }
    });
    benchmark::RegisterBenchmark("canvas/drawLine/horizontal_translucent_1px", [](benchmark::State& state) {
        Canvas canvas = backdrop();
        for (auto _ : state) {
            canvas.drawLine(24, 100, 615, 100, 0x80FFFAF5, 1);
            benchmark::DoNotOptimize(canvas.pixels().data());
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------------------------

void registerText(Context& ctx) {
    // Part of start-up: each font file read whole and checked before stb_truetype may read it.
    for (const char* face : {"NotoSans-Regular.ttf", "NotoSans-Bold.ttf"}) {
        const fs::path path = ctx.resources / face;
        // The name is a temporary string, which is enough because the library stores its own copy.
        // The path is captured by value since it belongs to this pass of the loop.
        benchmark::RegisterBenchmark((std::string("text/Font/load/") + face).c_str(), [path](benchmark::State& state) {
            for (auto _ : state) {
                // The font is built and destroyed inside the loop, so the figure includes
                // releasing it as well as loading it.
                const Font font(path);
                benchmark::DoNotOptimize(&font);
            }
        })->Unit(benchmark::kMicrosecond);
    }
    // The font and text are pointers into the Context, so copying a Case into a lambda copies no
    // text and stays valid for as long as the Context lives.
    struct Case {
        const char* name;
        const Font* font;
        const std::u32string* text;
        Rect box;
        float pixelHeight;
        bool wrap;
        bool center;
    };
    const std::vector<Case> cases = {
        {"title", &ctx.bold, &ctx.title, {24, 20, 592, 36}, 27.0f, false, false},
        {"status60", &ctx.regular, &ctx.status60, {24, 66, 592, 30}, 21.0f, false, false},
        {"status256_cut", &ctx.regular, &ctx.status256, {24, 66, 592, 30}, 21.0f, false, false},
        {"paragraph_wrapped_centred", &ctx.regular, &ctx.paragraph, {24, 10, 592, 170}, 17.0f, true, true},
    };
    for (const Case& c : cases) {
        // measureText gets neither the box nor the wrap flag, so its figure for status256_cut
        // covers the whole 256-character line, whereas drawText below is told the box it has to
        // fit.
        benchmark::RegisterBenchmark((std::string("text/measureText/") + c.name).c_str(), [c](benchmark::State& state) {
            for (auto _ : state) {
                benchmark::DoNotOptimize(lumen::ui::measureText(*c.font, c.text->data(), c.text->size(), c.pixelHeight, 0.0f));
            }
        });
        benchmark::RegisterBenchmark((std::string("text/drawText/") + c.name).c_str(), [c](benchmark::State& state) {
            Canvas canvas = backdrop();
            for (auto _ : state) {
                benchmark::DoNotOptimize(lumen::ui::drawText(canvas, *c.font, c.text->data(), c.text->size(), c.box,
                                                             c.pixelHeight, 0.0f, 0xFFE2CFB1, c.wrap, c.center));
            }
        });
    }
    // The loops above draw the same text again and again, as the window does while its bar slides,
    // so after the first iteration every glyph comes from the font's cache. Here each iteration
    // draws at a height a few millionths of a pixel above the last: every glyph is rasterised, as
    // for a status line the window has not shown before.
    benchmark::RegisterBenchmark("text/drawText/status60_every_glyph_new", [&ctx](benchmark::State& state) {
        Canvas canvas = backdrop();
        float pixelHeight = 21.0f;
        for (auto _ : state) {
            // Between 16 and 32 neighbouring floats are 2^-19 apart, about 0.0000019, so the text
            // stays 21 pixels high to the eye while the height differs as a number from the one
            // before. It takes 524,288 steps to reach 22, where nextafter stops rising.
            pixelHeight = std::nextafter(pixelHeight, 22.0f);
            benchmark::DoNotOptimize(lumen::ui::drawText(canvas, ctx.regular, ctx.status60.data(), ctx.status60.size(),
                                                         {24, 66, 592, 30}, pixelHeight, 0.0f, 0xFFE2CFB1,
                                                         lumen::ui::kOneLine, lumen::ui::kAlignLeft));
        }
    });
}

// ---------------------------------------------------------------------------------------------
// Images and captures
// ---------------------------------------------------------------------------------------------

void registerImages(Context& ctx) {
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        Rect box;
        bool cover;
        std::uint8_t opacity;
    };
    // The sizes are picked for exact ratios: 160 x 47 times 4 is 640 x 188, placed at y = 1 to
    // leave one free row above and below, and 2560 x 760 is four times the box both ways. Only the
    // cover case has a source (4:3) whose proportions differ from its box (about 3.4:1).
    const std::vector<Case> cases = {
        {"one_to_one", 640, 190, {0, 0, 640, 190}, false, 255},
        {"up_4x", 160, 47, {0, 1, 640, 188}, false, 255},
        {"down_4x", 2560, 760, {0, 0, 640, 190}, false, 255},
        {"cover", 1024, 768, {0, 0, 640, 190}, true, 255},
        {"one_to_one_faded", 640, 190, {0, 0, 640, 190}, false, 160},
    };
    for (const Case& c : cases) {
        benchmark::RegisterBenchmark((std::string("image/drawImage/") + c.name).c_str(), [c](benchmark::State& state) {
            // Built when the benchmark runs and not when it is registered, so cases left out by
            // the filter cost nothing, and ahead of the loop so that it is not timed.
            const Image image = makeImage(c.width, c.height);
            Canvas canvas = backdrop();
            for (auto _ : state) {
                lumen::ui::drawImage(canvas, image, c.box, c.cover, c.opacity);
                benchmark::DoNotOptimize(canvas.pixels().data());
            }
        });
    }
    struct File {
        const char* name;
        const char* file;
        bool big;
    };
    for (const File f : {File{"frame_640x190", "frame.png", false}, File{"picture_4096x4096", "picture.png", true}}) {
        // Only the names are settled at registration; the source files appear with makeFiles. The
        // "out-" prefix keeps writeCapture from overwriting the picture loadImage reads, and both
        // lie in the directory the Context removes.
        const fs::path source = ctx.dir / f.file;
        const fs::path target = ctx.dir / (std::string("out-") + f.file);
        benchmark::RegisterBenchmark((std::string("image/loadImage/") + f.name).c_str(), [&ctx, source](benchmark::State& state) {
            // Outside the timed loop, so whichever codec benchmark runs first bears the encoding
            // without its figure showing it.
            ctx.makeFiles();
            for (auto _ : state) {
                const Image image = lumen::ui::loadImage(source);
                benchmark::DoNotOptimize(image.pixels.data());
            }
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("image/writeCapture/") + f.name).c_str(), [&ctx, f, target](benchmark::State& state) {
            ctx.makeFiles();
            // Taken by reference to avoid copying the large canvas, and only after makeFiles,
            // because both canvases are empty before it.
            const Canvas& canvas = f.big ? ctx.bigCanvas : ctx.frameCanvas;
            for (auto _ : state) {
                lumen::ui::writeCapture(canvas, target);
            }
        })->Unit(benchmark::kMillisecond);
    }
}

// ---------------------------------------------------------------------------------------------
// The frame
// ---------------------------------------------------------------------------------------------

void registerFrame(Context& ctx) {
    struct Case {
        const char* name;
        ProgressMessage message;
        std::uint64_t ticks;
        // Cases that leave this out are drawn at scale 1. The cairo peers have no scale, so the
        // scale 2 cases stay out of the summary's table.
        std::uint32_t scale = 1;
    };
    // The summary looks these up by name, and pairs initial, status60 and status256 with the cairo
    // entry of the same suffix; a renamed case silently drops out of it.
    const std::vector<Case> cases = {
        {"composeFrame/initial", lumen::startup::initialProgressMessage(), kSlidingTicks},
        {"composeFrame/status60", makeProgressRecord(40, 100, kStatus60), 0},
        {"composeFrame/status256", makeProgressRecord(40, 100, longStatus()), 0},
        // Just the 81 characters of the long line that fit its box: the same glyphs drawn, so
        // the difference to status256 is what the other 175 cost (their layout only).
        {"composeFrame/status256_visible_part", makeProgressRecord(40, 100, longStatus().substr(0, 81)), 0},
        // A screen at scale 2: four times the pixels, and glyphs rasterised at twice the size.
        {"composeFrame/initial_scale2", lumen::startup::initialProgressMessage(), kSlidingTicks, 2},
        {"composeFrame/status60_scale2", makeProgressRecord(40, 100, kStatus60), 0, 2},
    };
    for (const Case& c : cases) {
        benchmark::RegisterBenchmark(c.name, [&ctx, c](benchmark::State& state) {
            for (auto _ : state) {
                // A new canvas is returned and destroyed in each iteration, so the time includes
                // getting and freeing its memory, which the floor's reused buffers do not pay for.
                const Canvas canvas = lumen::startup::composeFrame(ctx.regular, ctx.bold, c.message, c.ticks, c.scale);
                benchmark::DoNotOptimize(canvas.pixels().data());
            }
        });
    }
}

// ---------------------------------------------------------------------------------------------
// Summary: composeFrame as multiples of the floor and of cairo
// ---------------------------------------------------------------------------------------------

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Lets the base class print its usual table first, then notes each run's time for summary().
    // It is called many times during a run, so results gather in the two maps.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // The adjusted time is per iteration in the run's own unit, which differs between
            // benchmarks. Dividing by the units per second brings them all to seconds: 250 us /
            // 1e6 = 0.00025 s.
            const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const std::string name = run.run_name.str();
            // With repetitions the median stands for the name; otherwise the single run does.
            if (run.run_type == Run::RT_Aggregate) {
                // The other aggregates, such as mean and standard deviation, are dropped; the run
                // name carries no aggregate suffix, so they would otherwise overwrite the median
                // under the same key.
                if (run.aggregate_name == "median") medians_[name] = seconds;
            } else if (medians_.count(name) == 0) {
                singles_[name] = seconds;
            }
        }
    }

    void summary(std::FILE* out) const {
        // Prefers the median and falls back to the single run. 0.0 means the benchmark did not
        // run, for instance because of the filter, and the code below tests for it before
        // dividing.
        const auto time = [&](const std::string& name) -> double {
            if (auto it = medians_.find(name); it != medians_.end()) return it->second;
            if (auto it = singles_.find(name); it != singles_.end()) return it->second;
            return 0.0;
        };
        const double floor = time("floor/frame_bytes");
        std::fprintf(out, "\n%-26s %10s %10s %12s %12s\n", "frame", "ours(us)", "cairo(us)", "x floor", "x cairo");
        for (const char* which : {"initial", "status60", "status256"}) {
            const double ours = time(std::string("composeFrame/") + which);
            const double peer = time(std::string("cairo/frame/") + which);
            // Without our own time there is no row to print. A missing floor or cairo time keeps
            // the row and shows 0 for that figure and its multiple.
            if (ours == 0.0) continue;
            std::fprintf(out, "%-26s %10.1f %10.1f %12.2f %12.2f\n", (std::string("composeFrame/") + which).c_str(),
                         ours * 1e6, peer * 1e6, floor > 0 ? ours / floor : 0.0, peer > 0 ? ours / peer : 0.0);
        }
        std::fprintf(out, "floor (memset + memcpy of %zu bytes): %.1f us\n", kFrameBytes, floor * 1e6);
        const double s60 = time("composeFrame/status60");
        const double s256 = time("composeFrame/status256");
        if (s60 > 0 && s256 > 0) std::fprintf(out, "status256 / status60: %.2f\n", s256 / s60);
        const double visible = time("composeFrame/status256_visible_part");
        // Both frames draw the same 81 glyphs, so a ratio near 1 says the 175 characters outside
        // the box add little; what lies above 1 is their share.
        if (visible > 0 && s256 > 0) {
            std::fprintf(out, "status256 / its 81 visible characters alone: %.2f\n", s256 / visible);
        }
    }

private:
    // Seconds per iteration, keyed by run name. A name can be in both maps after a run with
    // repetitions, in which case the median wins.
    std::map<std::string, double> medians_;
    std::map<std::string, double> singles_;
};

}  // namespace

int main(int argc, char** argv) {
    // Takes the library's own flags out of argc and argv, so whatever is left after the program
    // name is unknown and ends the run with status 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    try {
        // Inside the try block so that a failure to load a font or make the directory ends in a
        // message and status 1. It is declared before the registrations that refer to it and
        // destroyed after the summary, which also removes the temporary files.
        Context ctx;
        registerReferences(ctx);
        // Benchmarks run in the order they are registered, so the frame cases come right after the
        // reference points they are divided by, under similar conditions of the machine.
        registerFrame(ctx);
        registerShapes();
        registerText(ctx);
        registerImages(ctx);
        SummaryReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        // Only meaningful after RunSpecifiedBenchmarks has returned, since the maps it reads are
        // filled during the run.
        reporter.summary(stdout);
        benchmark::Shutdown();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "lumen_ui_bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
