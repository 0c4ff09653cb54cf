#include "font_tables_reference.hpp"

// The plain form of ui/src/font_tables.cpp that the faster guard is held against, in a namespace
// of its own. Leave it as it is; a fix to the guard belongs in both, tested.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

// Section index
//   1. bounded big-endian reads over a byte range
//   2. the table directory
//   3. cmap: the subtable stb picks, including every probe of its format-4 binary search
//   4. head, hhea, hmtx, maxp
//   5. loca and every glyph outline in glyf (points, flags, coordinates, composite references)
//   6. kern and GPOS pair adjustments
//
// Each check mirrors what stb_truetype 1.26 reads, offset for offset, so that a font passing it
// keeps stb inside the buffer. Where stb reads something whether or not it will use it (the
// pair-set offset of a GPOS subtable before it compares the coverage index with the count, for
// instance), that read is checked too.

namespace lumen::testing::reference {

namespace {

// ---------------------------------------------------------------------------------------------
// 1. Bounded reads
// ---------------------------------------------------------------------------------------------

// A byte range of the file. `has` answers whether [offset, offset + length) lies inside it; the
// readers are only called after such a check.
struct Bytes {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0;

    bool has(std::uint64_t offset, std::uint64_t length) const noexcept {
        return offset <= size && length <= size - offset;
    }
    // The bytes from `offset` to the end of this range (empty when offset is past the end).
    Bytes from(std::uint64_t offset) const noexcept {
        if (offset > size) return {data + size, 0};
        return {data + offset, size - offset};
    }
    std::uint16_t u16(std::uint64_t offset) const noexcept {
        return static_cast<std::uint16_t>((data[offset] << 8) | data[offset + 1]);
    }
    std::int16_t s16(std::uint64_t offset) const noexcept {
        return static_cast<std::int16_t>(u16(offset));
    }
    std::uint32_t u32(std::uint64_t offset) const noexcept {
        return (std::uint32_t{data[offset]} << 24) | (std::uint32_t{data[offset + 1]} << 16) |
               (std::uint32_t{data[offset + 2]} << 8) | std::uint32_t{data[offset + 3]};
    }
};

// ---------------------------------------------------------------------------------------------
// 2. The table directory
// ---------------------------------------------------------------------------------------------

struct Table {
    bool present = false;
    Bytes bytes;
};

// stb takes the first directory record with the tag and treats an offset of 0 as "no table".
Table findTable(const Bytes& file, std::uint16_t numTables, const char* tag) noexcept {
    for (std::uint16_t i = 0; i < numTables; ++i) {
        const std::uint64_t record = 12 + 16 * std::uint64_t{i};
        if (std::memcmp(file.data + record, tag, 4) != 0) continue;
        const std::uint32_t offset = file.u32(record + 8);
        const std::uint32_t length = file.u32(record + 12);
        if (offset == 0) return {};
        return {true, {file.data + offset, length}};
    }
    return {};
}

// ---------------------------------------------------------------------------------------------
// 3. cmap
// ---------------------------------------------------------------------------------------------

// Replays stb's format-4 lookup for every code point it can be asked about (0 .. 0xFFFF; above
// that it returns 0 at once) and checks each read. The probes depend only on the header fields and
// the end codes, so this is exact rather than a guess at what a damaged header might make stb do.
bool format4IsSound(const Bytes& sub) noexcept {
    if (!sub.has(0, 14)) return false;
    const std::uint32_t segcount = sub.u16(6) >> 1;
    const std::uint32_t rangeShift = sub.u16(12) >> 1;
    const std::uint32_t endCount = 14;
    const auto readable = [&](std::uint64_t offset) { return sub.has(offset, 2); };
    if (!readable(endCount + rangeShift * 2)) return false;
    for (std::uint32_t cp = 0; cp <= 0xFFFF; ++cp) {
        std::uint32_t searchRange = sub.u16(8) >> 1;
        std::uint32_t entrySelector = sub.u16(10);
        std::uint32_t search = endCount;
        if (cp >= sub.u16(search + rangeShift * 2)) search += rangeShift * 2;
        search -= 2;
        while (entrySelector != 0) {
            searchRange >>= 1;
            if (!readable(search + searchRange * 2)) return false;
            const std::uint32_t end = sub.u16(search + searchRange * 2);
            if (cp > end) search += searchRange * 2;
            --entrySelector;
            // The header's entrySelector can say 65535 while the range is spent after 16 halvings:
            // from then on every step reads the same two bytes and moves nothing, so the replay
            // stops there (stb goes on, to the same result).
            if (searchRange == 0) break;
        }
        search += 2;
        const auto item = static_cast<std::uint16_t>((search - endCount) >> 1);
        const std::uint64_t startAt = 14 + std::uint64_t{segcount} * 2 + 2 + 2 * std::uint64_t{item};
        const std::uint64_t lastAt = endCount + 2 * std::uint64_t{item};
        if (!readable(startAt) || !readable(lastAt)) return false;
        const std::uint32_t start = sub.u16(startAt);
        const std::uint32_t last = sub.u16(lastAt);
        if (cp < start || cp > last) continue;
        const std::uint64_t rangeOffsetAt =
            14 + std::uint64_t{segcount} * 6 + 2 + 2 * std::uint64_t{item};
        if (!readable(rangeOffsetAt)) return false;
        const std::uint32_t rangeOffset = sub.u16(rangeOffsetAt);
        if (rangeOffset == 0) {
            if (!readable(14 + std::uint64_t{segcount} * 4 + 2 + 2 * std::uint64_t{item})) return false;
        } else if (!readable(rangeOffset + (cp - start) * std::uint64_t{2} + rangeOffsetAt)) {
            return false;
        }
    }
    return true;
}

// stb reads 32-bit values as (b0 << 24) + ... in a signed int: a first byte of 0x80 or more is an
// undefined shift, so every such value stb reads must be below 2^31.
constexpr std::uint32_t kLargestSigned32 = 0x7FFFFFFF;

bool cmapIsSound(const Bytes& cmap) noexcept {
    if (!cmap.has(0, 4)) return false;
    const std::uint16_t numTables = cmap.u16(2);
    if (!cmap.has(4, 8 * std::uint64_t{numTables})) return false;
    // The same choice as stb: the last Unicode subtable in directory order wins. stb reads the
    // offset of every Unicode record on the way, used or not, so each must be a subtable offset
    // inside the table (which the file size keeps below 2^31).
    bool found = false;
    std::uint32_t subtable = 0;
    for (std::uint16_t i = 0; i < numTables; ++i) {
        const std::uint64_t record = 4 + 8 * std::uint64_t{i};
        const std::uint16_t platform = cmap.u16(record);
        const std::uint16_t encoding = cmap.u16(record + 2);
        if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10))) {
            found = true;
            subtable = cmap.u32(record + 4);
            if (!cmap.has(subtable, 2)) return false;
        }
    }
    if (!found) return false;
    const Bytes sub = cmap.from(subtable);
    if (!sub.has(0, 2)) return false;
    switch (sub.u16(0)) {
    case 0: {
        if (!sub.has(0, 4)) return false;
        const std::uint16_t bytes = sub.u16(2);
        return bytes <= 6 || sub.has(6, bytes - 6u);
    }
    case 4:
        return format4IsSound(sub);
    case 6:
        return sub.has(0, 10) && sub.has(10, 2 * std::uint64_t{sub.u16(8)});
    case 12:
    case 13: {
        // Groups of start code, end code and start glyph, all read as 32-bit values; real ones
        // stay far below 2^31 (code points end at 0x10FFFF, glyph indices at 0xFFFF).
        if (!sub.has(0, 16) || !sub.has(16, 12 * std::uint64_t{sub.u32(12)})) return false;
        for (std::uint64_t at = 16; at < 16 + 12 * std::uint64_t{sub.u32(12)}; at += 4) {
            if (sub.u32(at) > kLargestSigned32) return false;
        }
        return true;
    }
    default:
        // Format 2 stops stb on an assertion; other formats it does not read at all.
        return false;
    }
}

// ---------------------------------------------------------------------------------------------
// 5. Glyph outlines
// ---------------------------------------------------------------------------------------------

// Composite nesting deeper than this is refused: stb follows it by recursion.
constexpr int kMaxCompositeDepth = 32;
// stb collects all points of a glyph, composites included, into one array.
constexpr std::uint64_t kMaxGlyphVertices = 1u << 20;

// How far from the origin a glyph's outline reaches, in font units, per axis.
struct Extent {
    double x = 0.0;
    double y = 0.0;
};

// A composite's component: the glyph and stb's transform of it, [a b c d e f] as stb builds it.
struct Component {
    std::uint16_t glyph = 0;
    float matrix[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
};

struct GlyphShape {
    std::uint64_t vertices = 0;             // stb's vertex bound for a simple glyph
    std::vector<Component> components;      // glyphs a composite refers to, with their transforms
    Extent extent;                          // of a simple glyph's points
};

// A simple glyph: contour end points, instructions, flags and both coordinate arrays must fit in
// the glyph's own slot of glyf.
bool simpleGlyphIsSound(const Bytes& glyph, std::int16_t contours, GlyphShape& shape) noexcept {
    const std::uint64_t numContours = static_cast<std::uint64_t>(contours);
    if (!glyph.has(10, 2 * numContours + 2)) return false;
    std::uint32_t previous = 0;
    for (std::uint64_t c = 0; c < numContours; ++c) {
        const std::uint32_t end = glyph.u16(10 + 2 * c);
        // Strictly increasing: stb walks contours by these numbers and would read past the array.
        if (c > 0 && end <= previous) return false;
        previous = end;
    }
    const std::uint64_t points = std::uint64_t{previous} + 1;
    const std::uint64_t instructions = glyph.u16(10 + 2 * numContours);
    std::uint64_t at = 10 + 2 * numContours + 2 + instructions;
    if (!glyph.has(at, 0)) return false;

    std::uint64_t coordinateBytes = 0;
    std::uint8_t flags = 0;
    std::uint8_t repeat = 0;
    bool lastFlagOnCurve = true;
    for (std::uint64_t i = 0; i < points; ++i) {
        if (repeat == 0) {
            if (!glyph.has(at, 1)) return false;
            flags = glyph.data[at++];
            if ((flags & 8) != 0) {
                if (!glyph.has(at, 1)) return false;
                repeat = glyph.data[at++];
            }
        } else {
            --repeat;
        }
        coordinateBytes += (flags & 2) != 0 ? 1 : ((flags & 16) != 0 ? 0 : 2);
        coordinateBytes += (flags & 4) != 0 ? 1 : ((flags & 32) != 0 ? 0 : 2);
        lastFlagOnCurve = (flags & 1) != 0;
    }
    if (!glyph.has(at, coordinateBytes)) return false;
    // A last contour of one off-curve point makes stb look at the point after it, past its array.
    const std::uint64_t lastStart =
        numContours > 1 ? std::uint64_t{glyph.u16(10 + 2 * (numContours - 2))} + 1 : 0;
    if (lastStart == points - 1 && !lastFlagOnCurve) return false;
    shape.vertices = points + 2 * numContours;

    // The points as stb decodes them (deltas summed, each point kept as a 16-bit value), for the
    // extent a composite made of this glyph starts from.
    const std::uint64_t flagsAt = 10 + 2 * numContours + 2 + instructions;
    const auto largest = [&](std::uint64_t& coordinates, std::uint8_t shortBit, std::uint8_t sameBit) {
        std::uint64_t f = flagsAt;
        std::uint8_t pointFlags = 0;
        std::uint8_t repeats = 0;
        std::int32_t value = 0;
        std::int32_t reach = 0;
        for (std::uint64_t i = 0; i < points; ++i) {
            if (repeats == 0) {
                pointFlags = glyph.data[f++];
                if ((pointFlags & 8) != 0) repeats = glyph.data[f++];
            } else {
                --repeats;
            }
            if ((pointFlags & shortBit) != 0) {
                const std::int32_t delta = glyph.data[coordinates++];
                value += (pointFlags & sameBit) != 0 ? delta : -delta;
            } else if ((pointFlags & sameBit) == 0) {
                value += glyph.s16(coordinates);
                coordinates += 2;
            }
            const std::int32_t stored = static_cast<std::int16_t>(value);
            reach = std::max(reach, stored < 0 ? -stored : stored);
        }
        return static_cast<double>(reach);
    };
    std::uint64_t coordinates = at;
    shape.extent.x = largest(coordinates, 2, 16);
    shape.extent.y = largest(coordinates, 4, 32);
    return true;
}

// A composite glyph: the component records as stb parses them (it needs offsets given as x/y
// values, not matched points).
bool compositeGlyphIsSound(const Bytes& glyph, GlyphShape& shape) {
    std::uint64_t at = 10;
    for (;;) {
        if (!glyph.has(at, 4)) return false;
        const std::uint16_t flags = glyph.u16(at);
        if ((flags & 2) == 0) return false;
        const std::uint64_t arguments = (flags & 1) != 0 ? 4 : 2;
        std::uint64_t length = 4 + arguments;
        if ((flags & 8) != 0) {
            length += 2;
        } else if ((flags & 0x40) != 0) {
            length += 4;
        } else if ((flags & 0x80) != 0) {
            length += 8;
        }
        if (!glyph.has(at, length)) return false;
        // The transform exactly as stb reads it: offsets as words or signed bytes, scales as 2.14.
        Component component;
        component.glyph = glyph.u16(at + 2);
        float* m = component.matrix;
        if (arguments == 4) {
            m[4] = glyph.s16(at + 4);
            m[5] = glyph.s16(at + 6);
        } else {
            m[4] = static_cast<std::int8_t>(glyph.data[at + 4]);
            m[5] = static_cast<std::int8_t>(glyph.data[at + 5]);
        }
        const std::uint64_t scaleAt = at + 4 + arguments;
        const auto f2dot14 = [&](std::uint64_t offset) { return static_cast<float>(glyph.s16(offset)) / 16384.0f; };
        if ((flags & 8) != 0) {
            m[0] = m[3] = f2dot14(scaleAt);
        } else if ((flags & 0x40) != 0) {
            m[0] = f2dot14(scaleAt);
            m[3] = f2dot14(scaleAt + 2);
        } else if ((flags & 0x80) != 0) {
            m[0] = f2dot14(scaleAt);
            m[1] = f2dot14(scaleAt + 2);
            m[2] = f2dot14(scaleAt + 4);
            m[3] = f2dot14(scaleAt + 6);
        }
        shape.components.push_back(component);
        at += length;
        if ((flags & 0x20) == 0) return true;
    }
}

// stb moves each component's points with its transform in float and stores them back as 16-bit
// values: x' = m (a x + c y + e), y' = n (b x + d y + f) with m = |(a, b)|, n = |(c, d)|. A value
// outside the 16-bit range makes that conversion undefined, so the reach of every component is
// bounded from its glyph's extent, and no composite may reach beyond 32767 font units. (A bound
// rather than the exact points: a sound font stays far below it.)
constexpr double kLargestCoordinate = 32767.0;

bool transformedExtent(const Component& component, const Extent& inner, Extent& reach) noexcept {
    double t[6];
    for (int i = 0; i < 6; ++i) t[i] = static_cast<double>(component.matrix[i]);
    const double m = std::sqrt(t[0] * t[0] + t[1] * t[1]);
    const double n = std::sqrt(t[2] * t[2] + t[3] * t[3]);
    const double x = m * (std::fabs(t[0]) * inner.x + std::fabs(t[2]) * inner.y + std::fabs(t[4]));
    const double y = n * (std::fabs(t[1]) * inner.x + std::fabs(t[3]) * inner.y + std::fabs(t[5]));
    if (!(x <= kLargestCoordinate) || !(y <= kLargestCoordinate)) return false;
    // One unit more for float rounding, so the next level's bound still covers the stored values.
    reach.x = std::max(reach.x, x + 1.0);
    reach.y = std::max(reach.y, y + 1.0);
    return true;
}

// Depth-first over composite references: no cycles, bounded depth, bounded total vertices and
// transformed points that fit stb's 16-bit coordinates.
// `state`: 0 not seen, 1 on the current path, 2 done (its total is in `total`, its reach in
// `extent`).
bool compositesAreSound(const std::vector<GlyphShape>& shapes, std::uint32_t glyph, int depth,
                        std::vector<std::uint8_t>& state, std::vector<std::uint64_t>& total,
                        std::vector<Extent>& extent) {
    if (state[glyph] == 2) return true;
    if (state[glyph] == 1 || depth > kMaxCompositeDepth) return false;
    state[glyph] = 1;
    std::uint64_t sum = shapes[glyph].vertices;
    Extent reach = shapes[glyph].extent;
    for (const Component& component : shapes[glyph].components) {
        const std::uint16_t child = component.glyph;
        if (child >= shapes.size()) continue;  // stb draws nothing for a glyph it does not have
        if (!compositesAreSound(shapes, child, depth + 1, state, total, extent)) return false;
        sum += total[child];
        if (sum > kMaxGlyphVertices) return false;
        if (!transformedExtent(component, extent[child], reach)) return false;
    }
    total[glyph] = sum;
    extent[glyph] = reach;
    state[glyph] = 2;
    return true;
}

bool glyphsAreSound(const Bytes& loca, const Bytes& glyf, std::uint16_t indexToLocFormat,
                    std::uint32_t numGlyphs) {
    // stb reads no outline at all with an unknown index format.
    if (indexToLocFormat >= 2) return true;
    const std::uint64_t entry = indexToLocFormat == 0 ? 2 : 4;
    if (!loca.has(0, entry * (std::uint64_t{numGlyphs} + 1))) return false;
    const auto location = [&](std::uint64_t g) -> std::uint64_t {
        return indexToLocFormat == 0 ? 2 * std::uint64_t{loca.u16(2 * g)} : loca.u32(4 * g);
    };
    std::vector<GlyphShape> shapes(numGlyphs);
    for (std::uint32_t g = 0; g < numGlyphs; ++g) {
        const std::uint64_t begin = location(g);
        const std::uint64_t end = location(g + 1);
        if (end < begin || !glyf.has(begin, end - begin)) return false;
        if (begin == end) continue;  // an empty glyph: stb reads nothing
        const Bytes glyph{glyf.data + begin, end - begin};
        if (!glyph.has(0, 10)) return false;
        const std::int16_t contours = glyph.s16(0);
        if (contours > 0 && !simpleGlyphIsSound(glyph, contours, shapes[g])) return false;
        if (contours < 0 && !compositeGlyphIsSound(glyph, shapes[g])) return false;
    }
    std::vector<std::uint8_t> state(numGlyphs, 0);
    std::vector<std::uint64_t> total(numGlyphs, 0);
    std::vector<Extent> extent(numGlyphs);
    for (std::uint32_t g = 0; g < numGlyphs; ++g) {
        if (!compositesAreSound(shapes, g, 0, state, total, extent)) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// 6. Pair adjustments
// ---------------------------------------------------------------------------------------------

bool kernIsSound(const Bytes& kern) noexcept {
    if (!kern.has(0, 4)) return false;
    if (kern.u16(2) < 1) return true;
    if (!kern.has(0, 10)) return false;
    if (kern.u16(8) != 1) return true;
    if (!kern.has(0, 12)) return false;
    return kern.has(18, 6 * std::uint64_t{kern.u16(10)});
}

// Coverage indices reach at most 0xFFFF + 0xFFFF (a range's start index plus its length).
constexpr std::uint32_t kCoverageIndices = 0x20000;

// Marks in `reachable` the coverage indices a coverage table can hand back; false when the table
// itself does not fit. An unknown format yields none. Ranges are marked through a difference
// array, so a table of many long ranges costs no more than one pass over all indices.
bool coverageIsSound(const Bytes& coverage, std::vector<bool>& reachable) {
    if (!coverage.has(0, 2)) return false;
    const std::uint16_t format = coverage.u16(0);
    if (format != 1 && format != 2) return true;
    if (!coverage.has(0, 4)) return false;
    const std::uint16_t count = coverage.u16(2);
    if (format == 1) {
        if (!coverage.has(4, 2 * std::uint64_t{count})) return false;
        for (std::uint32_t i = 0; i < count; ++i) reachable[i] = true;
        return true;
    }
    if (!coverage.has(4, 6 * std::uint64_t{count})) return false;
    std::vector<std::int32_t> starts(kCoverageIndices + 1, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t record = 4 + 6 * std::uint64_t{i};
        const std::uint32_t first = coverage.u16(record);
        const std::uint32_t last = coverage.u16(record + 2);
        if (last < first) continue;  // matches no glyph
        const std::uint32_t startIndex = coverage.u16(record + 4);
        ++starts[startIndex];
        --starts[startIndex + (last - first) + 1];
    }
    std::int32_t open = 0;
    for (std::uint32_t i = 0; i < kCoverageIndices; ++i) {
        open += starts[i];
        if (open > 0) reachable[i] = true;
    }
    return true;
}

bool classDefIsSound(const Bytes& classDef) noexcept {
    if (!classDef.has(0, 2)) return false;
    switch (classDef.u16(0)) {
    case 1:
        return classDef.has(0, 6) && classDef.has(6, 2 * std::uint64_t{classDef.u16(4)});
    case 2:
        return classDef.has(0, 4) && classDef.has(4, 6 * std::uint64_t{classDef.u16(2)});
    default:
        return true;  // stb gives up on the subtable without reading further
    }
}

bool pairSubtableIsSound(const Bytes& table) {
    if (!table.has(0, 4)) return false;
    std::vector<bool> reachable(kCoverageIndices, false);
    if (!coverageIsSound(table.from(table.u16(2)), reachable)) return false;
    const std::uint16_t format = table.u16(0);
    if (format != 1 && format != 2) return true;
    if (!table.has(0, 8)) return false;
    if (table.u16(4) != 4 || table.u16(6) != 0) return true;
    if (format == 1) {
        if (!table.has(0, 10)) return false;
        const std::uint16_t pairSets = table.u16(8);
        for (std::uint32_t index = 0; index < reachable.size(); ++index) {
            if (!reachable[index]) continue;
            if (!table.has(10 + 2 * std::uint64_t{index}, 2)) return false;
            if (index >= pairSets) continue;
            const Bytes pairSet = table.from(table.u16(10 + 2 * std::uint64_t{index}));
            if (!pairSet.has(0, 2) || !pairSet.has(2, 4 * std::uint64_t{pairSet.u16(0)})) return false;
        }
        return true;
    }
    if (!table.has(0, 16)) return false;
    if (!classDefIsSound(table.from(table.u16(8))) || !classDefIsSound(table.from(table.u16(10)))) {
        return false;
    }
    return table.has(16, 2 * std::uint64_t{table.u16(12)} * table.u16(14));
}

bool gposIsSound(const Bytes& gpos) {
    if (!gpos.has(0, 4)) return false;
    if (gpos.u16(0) != 1 || gpos.u16(2) != 0) return true;
    if (!gpos.has(0, 10)) return false;
    const Bytes lookupList = gpos.from(gpos.u16(8));
    if (!lookupList.has(0, 2)) return false;
    const std::uint16_t lookups = lookupList.u16(0);
    if (!lookupList.has(2, 2 * std::uint64_t{lookups})) return false;
    for (std::uint32_t i = 0; i < lookups; ++i) {
        const Bytes lookup = lookupList.from(lookupList.u16(2 + 2 * std::uint64_t{i}));
        if (!lookup.has(0, 6)) return false;
        if (lookup.u16(0) != 2) continue;
        const std::uint16_t subtables = lookup.u16(4);
        if (!lookup.has(6, 2 * std::uint64_t{subtables})) return false;
        for (std::uint32_t s = 0; s < subtables; ++s) {
            if (!pairSubtableIsSound(lookup.from(lookup.u16(6 + 2 * std::uint64_t{s})))) return false;
        }
    }
    return true;
}

}  // namespace

bool fontTablesAreSound(const std::uint8_t* data, std::size_t size) noexcept {
    try {
        // stb keeps offsets in 32-bit ints; no font comes near this. Every table offset and
        // length is checked against the file below, so all of them stay under 2^31 too.
        if (data == nullptr || size < 12 || size >= (std::size_t{1} << 31)) return false;
        const Bytes file{data, size};
        // A single font by stb's own tags, so that stbtt_GetFontOffsetForIndex answers 0 from the
        // tag alone: for a collection ("ttcf") it would read the header's 32-bit version and font
        // offsets as they stand.
        static constexpr std::array<std::array<std::uint8_t, 4>, 5> kFontTags = {{
            {'1', 0, 0, 0}, {'t', 'y', 'p', '1'}, {'O', 'T', 'T', 'O'}, {0, 1, 0, 0}, {'t', 'r', 'u', 'e'},
        }};
        if (std::none_of(kFontTags.begin(), kFontTags.end(),
                         [&](const auto& tag) { return std::memcmp(data, tag.data(), 4) == 0; })) {
            return false;
        }
        const std::uint16_t numTables = file.u16(4);
        if (!file.has(12, 16 * std::uint64_t{numTables})) return false;
        for (std::uint16_t i = 0; i < numTables; ++i) {
            const std::uint64_t record = 12 + 16 * std::uint64_t{i};
            if (!file.has(file.u32(record + 8), file.u32(record + 12))) return false;
        }

        // 4. The tables every font needs.
        const Table cmap = findTable(file, numTables, "cmap");
        const Table head = findTable(file, numTables, "head");
        const Table hhea = findTable(file, numTables, "hhea");
        const Table hmtx = findTable(file, numTables, "hmtx");
        const Table maxp = findTable(file, numTables, "maxp");
        const Table loca = findTable(file, numTables, "loca");
        const Table glyf = findTable(file, numTables, "glyf");
        const Table kern = findTable(file, numTables, "kern");
        const Table gpos = findTable(file, numTables, "GPOS");
        if (!cmap.present || !head.present || !hhea.present || !hmtx.present) return false;
        // CFF outlines are parsed by stb with a fixed 512 MB bound, not the table's size.
        if (!glyf.present || !loca.present) return false;
        if (!head.bytes.has(0, 54) || !hhea.bytes.has(0, 36)) return false;
        const std::uint16_t longMetrics = hhea.bytes.u16(34);
        if (longMetrics == 0 || !hmtx.bytes.has(0, 4 * std::uint64_t{longMetrics})) return false;
        std::uint32_t numGlyphs = 0xFFFF;  // stb's assumption without maxp
        if (maxp.present) {
            if (!maxp.bytes.has(0, 6)) return false;
            numGlyphs = maxp.bytes.u16(4);
        }

        if (!cmapIsSound(cmap.bytes)) return false;
        if (!glyphsAreSound(loca.bytes, glyf.bytes, head.bytes.u16(50), numGlyphs)) return false;
        if (kern.present && !kernIsSound(kern.bytes)) return false;
        if (gpos.present && !gposIsSound(gpos.bytes)) return false;
        return true;
    } catch (...) {
        // Only allocation can throw here; a font we cannot check is a font we do not take.
        return false;
    }
}

}  // namespace lumen::testing::reference
