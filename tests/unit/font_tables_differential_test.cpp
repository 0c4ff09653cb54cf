// The font guard (ui/src/font_tables.cpp) against its plain form (tests/reference/): its checks
// of the format-4 search, the glyph outlines and the GPOS coverage are fast by construction, and
// must accept and refuse exactly the byte strings the plain replay does. Accepting more would let
// stb read outside a font; refusing more would turn fonts away. The inputs: every font file the
// repository and the machine have, the fuzz seeds, and many damaged variants of real fonts made
// with fixed seeds, aimed at the fields those checks read.
#include "font_tables.hpp"
#include "font_tables_reference.hpp"
#include "test_files.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const fs::path kFixtures = LUMEN_FIXTURES_DIR;
const fs::path kResources = LUMEN_RESOURCES_DIR;
const fs::path kFuzzCorpora = LUMEN_FUZZ_CORPUS_DIR;

// Both verdicts on `bytes`, read through a copy of exactly their size so that a read past the end
// is one the sanitizer build sees.
::testing::AssertionResult sameVerdict(const Bytes& bytes) {
    const Bytes exact(bytes.begin(), bytes.end());
    const bool fast = lumen::ui::detail::fontTablesAreSound(exact.data(), exact.size());
    const bool plain = lumen::testing::reference::fontTablesAreSound(exact.data(), exact.size());
    if (fast == plain) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the guard " << (fast ? "accepts" : "refuses") << " what the plain form "
                                         << (plain ? "accepts" : "refuses");
}

// Every regular file below `dir` (none when it does not exist), in a fixed order.
std::vector<fs::path> filesBelow(const fs::path& dir) {
    std::vector<fs::path> files;
    if (!fs::is_directory(dir)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// ---------------------------------------------------------------------------------------------
// Where the guarded structures of a sound font lie, to aim the damage at them
// ---------------------------------------------------------------------------------------------

struct Layout {
    std::size_t cmapEnd = 0;      // end of the cmap table: the format-4 reads are bounded by it
    std::size_t format4 = 0;      // the format-4 subtable stb uses, 0 when it uses another
    std::uint32_t segments = 0;
    std::size_t loca = 0;
    std::uint32_t locaEntries = 0;
    bool longLoca = false;
    std::size_t glyf = 0;
    std::size_t glyfLength = 0;
    std::vector<std::size_t> components;     // every component record of every composite glyph
    std::vector<std::size_t> pairSubtables;  // every GPOS pair-adjustment subtable
    std::vector<std::size_t> coverages;      // the coverage table of each
};

std::uint32_t u16(const Bytes& b, std::size_t at) {
    return at + 2 <= b.size() ? static_cast<std::uint32_t>((b[at] << 8) | b[at + 1]) : 0;
}
std::uint32_t u32(const Bytes& b, std::size_t at) { return (u16(b, at) << 16) | u16(b, at + 2); }
void put16(Bytes& b, std::size_t at, std::uint32_t value) {
    if (at + 2 > b.size()) return;
    b[at] = static_cast<std::uint8_t>(value >> 8);
    b[at + 1] = static_cast<std::uint8_t>(value);
}

// The table's offset and length, {0, 0} when the font has none.
std::pair<std::size_t, std::size_t> findTable(const Bytes& font, const char* tag) {
    for (std::uint32_t i = 0; i < u16(font, 4); ++i) {
        const std::size_t record = 12 + 16 * std::size_t{i};
        if (record + 16 <= font.size() && std::equal(tag, tag + 4, font.begin() + static_cast<std::ptrdiff_t>(record))) {
            return {u32(font, record + 8), u32(font, record + 12)};
        }
    }
    return {0, 0};
}

Layout layoutOf(const Bytes& font) {
    Layout layout;
    const auto [cmap, cmapLength] = findTable(font, "cmap");
    layout.cmapEnd = cmap + cmapLength;
    std::size_t subtable = 0;
    for (std::uint32_t i = 0; i < u16(font, cmap + 2); ++i) {
        const std::size_t record = cmap + 4 + 8 * std::size_t{i};
        const std::uint32_t platform = u16(font, record);
        const std::uint32_t encoding = u16(font, record + 2);
        if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10))) {
            subtable = cmap + u32(font, record + 4);
        }
    }
    if (subtable != 0 && u16(font, subtable) == 4) {
        layout.format4 = subtable;
        layout.segments = u16(font, subtable + 6) / 2;
    }

    const std::size_t head = findTable(font, "head").first;
    const std::size_t maxp = findTable(font, "maxp").first;
    std::tie(layout.loca, std::ignore) = findTable(font, "loca");
    std::tie(layout.glyf, layout.glyfLength) = findTable(font, "glyf");
    layout.longLoca = u16(font, head + 50) == 1;
    layout.locaEntries = u16(font, maxp + 4) + 1;
    const auto location = [&](std::uint32_t g) -> std::size_t {
        return layout.longLoca ? u32(font, layout.loca + 4 * std::size_t{g}) : 2 * std::size_t{u16(font, layout.loca + 2 * std::size_t{g})};
    };
    for (std::uint32_t g = 0; g + 1 < layout.locaEntries; ++g) {
        const std::size_t at = layout.glyf + location(g);
        if (location(g + 1) <= location(g) || static_cast<std::int16_t>(u16(font, at)) >= 0) continue;
        for (std::size_t component = at + 10;;) {
            layout.components.push_back(component);
            const std::uint32_t flags = u16(font, component);
            component += 4 + ((flags & 1) != 0 ? 4u : 2u) + ((flags & 8) != 0 ? 2u : (flags & 0x40) != 0 ? 4u : (flags & 0x80) != 0 ? 8u : 0u);
            if ((flags & 0x20) == 0 || component >= layout.glyf + location(g + 1)) break;
        }
    }

    const std::size_t gpos = findTable(font, "GPOS").first;
    if (gpos != 0) {
        const std::size_t lookupList = gpos + u16(font, gpos + 8);
        for (std::uint32_t i = 0; i < u16(font, lookupList); ++i) {
            const std::size_t lookup = lookupList + u16(font, lookupList + 2 + 2 * std::size_t{i});
            if (u16(font, lookup) != 2) continue;
            for (std::uint32_t s = 0; s < u16(font, lookup + 4); ++s) {
                const std::size_t table = lookup + u16(font, lookup + 6 + 2 * std::size_t{s});
                layout.pairSubtables.push_back(table);
                layout.coverages.push_back(table + u16(font, table + 2));
            }
        }
    }
    return layout;
}

// ---------------------------------------------------------------------------------------------
// The damage
// ---------------------------------------------------------------------------------------------

using Random = std::mt19937;

// A fixed seed from a name (FNV-1a), the same on every machine and every run.
std::uint32_t seedOf(const std::string& name) {
    std::uint32_t hash = 2166136261u;
    for (const char c : name) hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
    return hash;
}

std::uint32_t below(Random& random, std::size_t bound) {
    return bound == 0 ? 0 : static_cast<std::uint32_t>(std::uniform_int_distribution<std::size_t>(0, bound - 1)(random));
}

template <typename T>
T oneOf(Random& random, std::initializer_list<T> values) {
    return *(values.begin() + below(random, values.size()));
}

// A 16-bit value near `original` or at an edge of the range: where a bounds check changes its mind.
std::uint32_t nearOrEdge(Random& random, std::uint32_t original) {
    switch (below(random, 6)) {
    case 0: return oneOf<std::uint32_t>(random, {0, 1, 2, 0x7FFF, 0x8000, 0xFFFE, 0xFFFF});
    case 1: return (original + 1 + below(random, 4)) & 0xFFFF;
    case 2: return (original - 1 - below(random, 4)) & 0xFFFF;
    case 3: return (original * 2) & 0xFFFF;
    case 4: return original / 2;
    default: return below(random, 0x10000);
    }
}

void damage16(Bytes& font, std::size_t at, Random& random) { put16(font, at, nearOrEdge(random, u16(font, at))); }

// One kind of damage: false when the font has no such structure.
using Damage = std::function<bool(Bytes&, const Layout&, Random&)>;

bool anyBytes(Bytes& font, const Layout&, Random& random) {
    for (std::uint32_t n = 1 + below(random, 4); n > 0; --n) font[below(random, font.size())] = static_cast<std::uint8_t>(below(random, 256));
    return true;
}

bool truncated(Bytes& font, const Layout&, Random& random) {
    font.resize(below(random, font.size()));
    return true;
}

// segCountX2, searchRange, entrySelector or rangeShift: the fields that steer the binary search.
bool format4Header(Bytes& font, const Layout& layout, Random& random) {
    if (layout.format4 == 0) return false;
    for (std::uint32_t n = 1 + below(random, 2); n > 0; --n) damage16(font, layout.format4 + 6 + 2 * below(random, 4), random);
    return true;
}

// An entry of the end code, start code, delta or range offset array (or the pad between the
// first two, or just past the last), each a probe the search makes.
bool format4Segments(Bytes& font, const Layout& layout, Random& random) {
    if (layout.format4 == 0) return false;
    const std::size_t array = layout.format4 + 14 + below(random, 4) * (2 * std::size_t{layout.segments} + 2);
    const std::size_t entry = array + 2 * below(random, layout.segments + 2);
    damage16(font, entry, random);
    return true;
}

// A range offset that sends the segment's last code point to the last two readable bytes of the
// table, or a little before or after them: the one read of the segment the fast check makes.
bool format4RangeOffsetAtTheEdge(Bytes& font, const Layout& layout, Random& random) {
    if (layout.format4 == 0 || layout.segments == 0) return false;
    const std::uint32_t item = below(random, layout.segments);
    const std::size_t endAt = layout.format4 + 14 + 2 * std::size_t{item};
    const std::size_t startAt = endAt + 2 * std::size_t{layout.segments} + 2;
    const std::size_t rangeOffsetAt = startAt + 4 * std::size_t{layout.segments};
    if (below(random, 2) == 0) put16(font, endAt, u16(font, endAt) + below(random, 3));   // a longer segment
    const std::uint32_t span = (u16(font, endAt) - u16(font, startAt)) & 0xFFFF;
    const std::int64_t fits = static_cast<std::int64_t>(layout.cmapEnd) - 2 - static_cast<std::int64_t>(rangeOffsetAt) - 2 * std::int64_t{span};
    put16(font, rangeOffsetAt, static_cast<std::uint32_t>(fits + below(random, 7) - 3) & 0xFFFF);
    return true;
}

bool glyphBytes(Bytes& font, const Layout& layout, Random& random) {
    if (layout.glyfLength == 0) return false;
    for (std::uint32_t n = 1 + below(random, 3); n > 0; --n) {
        const std::size_t at = layout.glyf + below(random, layout.glyfLength);
        if (at < font.size()) font[at] = static_cast<std::uint8_t>(below(random, 256));
    }
    return true;
}

bool locaEntry(Bytes& font, const Layout& layout, Random& random) {
    if (layout.locaEntries == 0) return false;
    const std::size_t entry = layout.loca + (layout.longLoca ? 4 : 2) * std::size_t{below(random, layout.locaEntries)};
    damage16(font, entry + (layout.longLoca ? 2 : 0), random);
    return true;
}

// A component's flags (offset size, which scale, more components), glyph, offsets or scales:
// what the bound on a composite's reach is computed from.
bool compositeComponent(Bytes& font, const Layout& layout, Random& random) {
    if (layout.components.empty()) return false;
    const std::size_t record = layout.components[below(random, layout.components.size())];
    switch (below(random, 4)) {
    case 0: put16(font, record, u16(font, record) ^ oneOf<std::uint32_t>(random, {0x01, 0x08, 0x20, 0x40, 0x80, 0x48, 0xC8})); break;
    case 1: put16(font, record + 2, below(random, 2) == 0 ? nearOrEdge(random, u16(font, record + 2)) : below(random, layout.locaEntries)); break;
    case 2: put16(font, record + 4 + 2 * below(random, 2), oneOf<std::uint32_t>(random, {0x7FFF, 0x8000, 0x4000, 0xC000, 0x0100, 0x2000})); break;
    default: put16(font, record + 8 + 2 * below(random, 4), oneOf<std::uint32_t>(random, {0x7FFF, 0x8000, 0x4000, 0xC000, 0x0001, 0x6000})); break;
    }
    return true;
}

// The pair subtable's format, coverage offset, value formats, pair-set count or a pair-set offset.
bool pairSubtable(Bytes& font, const Layout& layout, Random& random) {
    if (layout.pairSubtables.empty()) return false;
    const std::size_t table = layout.pairSubtables[below(random, layout.pairSubtables.size())];
    damage16(font, table + 2 * below(random, 5 + below(random, 8)), random);
    return true;
}

// The coverage table's format, count or one of its glyphs or range records.
bool coverage(Bytes& font, const Layout& layout, Random& random) {
    if (layout.coverages.empty()) return false;
    const std::size_t table = layout.coverages[below(random, layout.coverages.size())];
    const std::size_t field = below(random, 3) == 0 ? below(random, 2) : 2 + below(random, 3 * (u16(font, table + 2) & 0xFF) + 1);
    damage16(font, table + 2 * field, random);
    return true;
}

struct DamageKind {
    const char* name;
    Damage damage;
};

const DamageKind kDamage[] = {
    {"bytes anywhere", anyBytes},
    {"truncated", truncated},
    {"format-4 header", format4Header},
    {"format-4 segment arrays", format4Segments},
    {"format-4 range offset at the edge", format4RangeOffsetAtTheEdge},
    {"glyph outline bytes", glyphBytes},
    {"loca entry", locaEntry},
    {"composite component", compositeComponent},
    {"GPOS pair subtable", pairSubtable},
    {"GPOS coverage", coverage},
};

// A sound font and how many damaged copies of it each kind of damage makes: many of the small
// fixtures, fewer of the real fonts, whose every check by the plain form replays 65,536 lookups.
struct Base {
    fs::path path;
    int variants;
};

const Base kBases[] = {
    {kFixtures / "fonts" / "tiny.ttf", 300},
    {kFixtures / "fonts" / "tiny-format12.ttf", 100},
    {kFixtures / "fonts" / "tiny-gpos.ttf", 600},
    {kResources / "NotoSans-Regular.ttf", 20},
    {kResources / "NotoSans-Bold.ttf", 20},
};

// Named in test listings by its name alone.
void PrintTo(const DamageKind& kind, std::ostream* out) { *out << kind.name; }

class DamagedFonts : public ::testing::TestWithParam<DamageKind> {};

}  // namespace

TEST(FontGuardSameVerdict, RepositoryFontsFuzzSeedsAndTheWindowsFonts) {
    // Every fixture, fonts, images and regressions: scripts/fuzz.sh takes some seeds from there.
    std::vector<fs::path> files = filesBelow(kFixtures);
    const std::vector<fs::path> seeds = filesBelow(kFuzzCorpora);
    files.insert(files.end(), seeds.begin(), seeds.end());
    files.push_back(kResources / "NotoSans-Regular.ttf");
    files.push_back(kResources / "NotoSans-Bold.ttf");
    for (const fs::path& file : files) EXPECT_TRUE(sameVerdict(lumen::testing::readFile(file))) << file;
}

TEST(FontGuardSameVerdict, EveryFontOfTheSystem) {
    for (const fs::path& file : filesBelow("/usr/share/fonts")) {
        EXPECT_TRUE(sameVerdict(lumen::testing::readFile(file))) << file;
    }
}

// Every file cut short at each length up to the end of its table directory and a little past it,
// where the directory checks change their minds.
TEST(FontGuardSameVerdict, EveryShortPrefixOfTheFixtures) {
    for (const fs::path& file : filesBelow(kFixtures / "fonts")) {
        if (file.extension() != ".ttf") continue;
        const Bytes font = lumen::testing::readFile(file);
        for (std::size_t size = 0; size <= std::min<std::size_t>(font.size(), 12 + 16 * u16(font, 4) + 64); ++size) {
            EXPECT_TRUE(sameVerdict(Bytes(font.begin(), font.begin() + static_cast<std::ptrdiff_t>(size))))
                << file << " cut to " << size;
        }
    }
}

TEST_P(DamagedFonts, SameVerdictAsThePlainForm) {
    const DamageKind& kind = GetParam();
    for (const Base& base : kBases) {
        const Bytes sound = lumen::testing::readFile(base.path);
        ASSERT_FALSE(sound.empty()) << base.path;
        const Layout layout = layoutOf(sound);
        // A seed of its own for each kind and font, so that a failure replays alone.
        Random random(seedOf(std::string(kind.name) + " " + base.path.filename().string()));
        for (int variant = 0; variant < base.variants; ++variant) {
            Bytes font = sound;
            if (!kind.damage(font, layout, random)) break;
            ASSERT_TRUE(sameVerdict(font)) << base.path.filename() << ", variant " << variant;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(FontGuard, DamagedFonts, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<DamageKind>& param) {
                             std::string name = param.param.name;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });
