#!/usr/bin/env python3
"""Writes launcher/src/latin1_tables.hpp: the Unicode tables of the status-text conversion
(launcher/src/latin1.cpp), from the Unicode Character Database of Debian's unicode-data package
(apt-get install unicode-data puts it in /usr/share/unicode; --ucd DIR reads another copy).

The tables:
- kIgnorables: the Default_Ignorable_Code_Point ranges (zero-width spaces and joiners, bidi marks,
  the byte-order mark, variation selectors, the soft hyphen, tags), which the conversion drops.
- kCombiningMarks: the combining marks (general category M), with their canonical combining
  class, which orders them and tells a mark that composes from one that is dropped.
- kDecompositions: the canonical decompositions, one step each (U+1EC7 -> U+1EB9 U+0302), which
  the conversion follows to the end before it composes again, so that every way of writing a
  text composes alike.
- kCompositions: the pairs Unicode composes canonically, first + second -> composite: the
  two-character canonical decompositions that are not Full_Composition_Exclusion. Hangul
  syllables are composed by their formula in the conversion, not from here.
- kFolds: the near ISO 8859-1 text of a character above U+00FF, by the first rule that gives one:
  1. the typographic marks in PUNCTUATION below (ellipsis, quotes, dashes, spaces, euro, ...);
  2. a letter named "LATIN CAPITAL|SMALL LETTER X WITH ...", X one letter A-Z, is X in its case
     (L with stroke -> L, e with circumflex and dot below -> e, a with ring and acute -> a): names
     rather than decompositions, since the stroke and hook letters have none, and before rule 3,
     so that every such letter becomes its base letter (rule 3 would give some an ISO 8859-1
     letter with one of their marks, a with ring and acute the a with ring);
  3. a character whose compatibility decomposition, followed down to the end and without its
     combining marks, is ISO 8859-1 letters (or letters that rules 2 and 4 fold), is those
     letters (ligature fi -> fi, ij -> ij,
     long s -> s, AE with acute -> AE, digraph dz with caron -> dz, Kelvin sign -> K, numero
     sign -> No, Roman numeral eight -> VIII, mathematical bold A -> A, fullwidth A -> A);
  4. the letters with neither, named "LATIN CAPITAL|SMALL LIGATURE XY" or "LATIN SMALL LETTER
     DOTLESS X", are those letters (ligature oe -> oe, dotless i -> i).
  A fold is never longer than twice the character's UTF-8 form (checked below), which the
  conversion relies on. Every other character above U+00FF becomes '?'.

The tables are generated once and committed (the build never runs this). Python standard library
only. Run from anywhere: python3 scripts/make_latin1_tables.py
"""
import argparse
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "launcher", "src", "latin1_tables.hpp")

# Rule 1: the marks of typeset text whose near ISO 8859-1 text is no decomposition (or a different
# one: the trade mark sign decomposes to "TM").
PUNCTUATION = {
    0x2026: "...",   # horizontal ellipsis
    0x2022: "\xB7",  # bullet -> middle dot
    0x20AC: "EUR",   # euro sign
    0x2122: "(TM)",  # trade mark sign
    0x2212: "-",     # minus sign
    0x202F: " ",     # narrow no-break space
    0x2039: "<",     # single guillemets: ISO 8859-1 has only the double ones
    0x203A: ">",
}
PUNCTUATION.update({cp: "'" for cp in range(0x2018, 0x201C)})   # single quotes
PUNCTUATION.update({cp: '"' for cp in range(0x201C, 0x2020)})   # double quotes
PUNCTUATION.update({cp: "-" for cp in range(0x2010, 0x2016)})   # hyphens and dashes
PUNCTUATION.update({cp: " " for cp in range(0x2000, 0x200B)})   # en quad to hair space

WITH_MARKS = re.compile(r"LATIN (CAPITAL|SMALL) LETTER ([A-Z]) WITH (.+)")
LIGATURE = re.compile(r"LATIN (CAPITAL|SMALL) LIGATURE ([A-Z]+)")
DOTLESS = re.compile(r"LATIN SMALL LETTER DOTLESS ([A-Z])")
PER_LINE = 4


def read_unicode_data(ucd):
    names, categories, classes, decompositions = {}, {}, {}, {}
    with open(os.path.join(ucd, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            cp = int(fields[0], 16)
            names[cp], categories[cp], classes[cp] = fields[1], fields[2], int(fields[3])
            if fields[5]:
                parts = fields[5].split()
                compat = parts[0].startswith("<")
                decompositions[cp] = (compat, [int(p, 16) for p in parts[1 if compat else 0:]])
    return names, categories, classes, decompositions


def read_property(ucd, filename, prop):
    """The code points having a binary property, and the file's Unicode version."""
    points = set()
    version = None
    with open(os.path.join(ucd, filename), encoding="utf-8") as f:
        for line in f:
            if version is None:
                match = re.match(r"# \S+-(\d+\.\d+\.\d+)\.txt", line)
                version = match.group(1) if match else None
            fields = [x.strip() for x in line.split("#")[0].split(";")]
            if len(fields) < 2 or fields[1] != prop:
                continue
            first, _, last = fields[0].partition("..")
            points.update(range(int(first, 16), int(last or first, 16) + 1))
    if version is None:
        sys.exit("%s: no version line" % filename)
    return points, version


def ranges(points):
    """Sorted (first, last) runs of consecutive code points."""
    runs = []
    for cp in sorted(points):
        if runs and runs[-1][1] == cp - 1:
            runs[-1][1] = cp
        else:
            runs.append([cp, cp])
    return runs


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--ucd", default="/usr/share/unicode",
                        help="the Unicode Character Database (default: %(default)s, from unicode-data)")
    ucd = parser.parse_args().ucd
    if not os.path.exists(os.path.join(ucd, "UnicodeData.txt")):
        sys.exit("no UnicodeData.txt in %s: apt-get install unicode-data" % ucd)
    names, categories, classes, decompositions = read_unicode_data(ucd)
    ignorable, version = read_property(ucd, "DerivedCoreProperties.txt", "Default_Ignorable_Code_Point")
    excluded, other_version = read_property(ucd, "DerivedNormalizationProps.txt", "Full_Composition_Exclusion")
    if other_version != version:
        sys.exit("DerivedCoreProperties.txt is Unicode %s, DerivedNormalizationProps.txt %s" % (version, other_version))

    def is_mark(cp):
        return categories.get(cp, "").startswith("M")

    # Combining marks, in runs of one class.
    marks = []
    for cp in sorted(cp for cp in categories if is_mark(cp)):
        if marks and marks[-1][1] == cp - 1 and marks[-1][2] == classes[cp]:
            marks[-1][1] = cp
        else:
            marks.append([cp, cp, classes[cp]])
    # The conversion reads every character with a combining class other than 0 as a mark.
    assert all(is_mark(cp) for cp, ccc in classes.items() if ccc != 0)

    canonical = {cp: d for cp, (compat, d) in decompositions.items() if not compat}
    # The conversion follows the first character down and keeps the second, which never decomposes.
    assert all(len(d) in (1, 2) and (len(d) == 1 or d[1] not in canonical) for d in canonical.values())

    def depth(cp):
        return 1 + depth(canonical[cp][0]) if cp in canonical else 0
    deepest = max(depth(cp) for cp in canonical)

    compositions = sorted((d[0], d[1], cp) for cp, (compat, d) in decompositions.items()
                          if not compat and len(d) == 2 and cp not in excluded)
    # The conversion looks a pair up only when its second character is a mark, and Hangul has no
    # entry: it is composed by formula.
    assert all(is_mark(second) for _, second, _ in compositions)

    def latin1_letters(cp):
        """Rules 2 to 4: the ISO 8859-1 letters that stand for cp, or None."""
        if cp <= 0xFF:
            return chr(cp) if categories.get(cp, "").startswith("L") else None
        name = names.get(cp, "")
        match = WITH_MARKS.fullmatch(name)
        if match and "LETTER" not in match.group(3):  # not a digraph: "D WITH SMALL LETTER Z ..."
            return match.group(2) if match.group(1) == "CAPITAL" else match.group(2).lower()
        if cp in decompositions:
            parts = [latin1_letters(part) for part in decompositions[cp][1] if not is_mark(part)]
            return "".join(parts) if parts and None not in parts else None
        match = LIGATURE.fullmatch(name)
        if match:
            return match.group(2) if match.group(1) == "CAPITAL" else match.group(2).lower()
        match = DOTLESS.fullmatch(name)
        return match.group(1).lower() if match else None

    folds = []
    for cp in sorted(names):
        if cp <= 0xFF or is_mark(cp) or cp in ignorable:
            continue
        text = PUNCTUATION.get(cp) or latin1_letters(cp)
        if text:
            assert len(text) <= 2 * len(chr(cp).encode("utf-8")), hex(cp)
            folds.append((cp, text))
    assert set(PUNCTUATION) <= {cp for cp, _ in folds}
    longest = max(len(text) for _, text in folds)

    def c_string(text):
        # Octal escapes end after three digits, so a letter after one cannot join it.
        def char(c):
            if c in '"\\':
                return "\\" + c
            return c if " " <= c <= "~" else "\\%03o" % ord(c)
        return '"' + "".join(char(c) for c in text) + '"'

    def rows(entries, per_line, form):
        items = [form(entry) for entry in entries]
        return ["    " + " ".join(items[i:i + per_line]) for i in range(0, len(items), per_line)]

    lines = [
        "// Generated by scripts/make_latin1_tables.py from Unicode " + version + " (Debian's unicode-data);",
        "// do not edit. The tables of the status-text conversion in latin1.cpp, each sorted by code point.",
        "#pragma once",
        "",
        "#include <cstddef>",
        "#include <cstdint>",
        "",
        "namespace lumen::launcher::detail {",
        "",
        "struct CodePointRange {",
        "    std::uint32_t first;",
        "    std::uint32_t last;  // included",
        "};",
        "",
        "// Default_Ignorable_Code_Point: zero-width spaces and joiners, bidi marks, the byte-order mark,",
        "// variation selectors, the soft hyphen, tags (%d ranges)." % len(ranges(ignorable)),
        "inline constexpr CodePointRange kIgnorables[] = {",
    ]
    lines += rows(ranges(ignorable), 4, lambda r: "{0x%04X, 0x%04X}," % tuple(r))
    lines += [
        "};",
        "",
        "struct MarkRange {",
        "    std::uint32_t first;",
        "    std::uint32_t last;            // included",
        "    std::uint8_t combiningClass;   // canonical combining class; 0 for marks that do not reorder",
        "};",
        "",
        "// The combining marks (general category M) in runs of one combining class (%d runs)." % len(marks),
        "inline constexpr MarkRange kCombiningMarks[] = {",
    ]
    lines += rows(marks, 3, lambda m: "{0x%04X, 0x%04X, %d}," % tuple(m))
    lines += [
        "};",
        "",
        "struct Decomposition {",
        "    std::uint32_t codePoint;",
        "    std::uint32_t first;",
        "    std::uint32_t second;  // 0 for a decomposition to one character; never decomposes itself",
        "};",
        "",
        "// The most steps a decomposition takes to its end (U+1F82 -> U+1F02 U+0345 -> U+1F00 U+0300 U+0345",
        "// -> U+03B1 U+0313 U+0300 U+0345).",
        "inline constexpr std::size_t kDeepestDecomposition = %d;" % deepest,
        "",
        "// The canonical decompositions, one step each (%d characters)." % len(canonical),
        "inline constexpr Decomposition kDecompositions[] = {",
    ]
    lines += rows(sorted(canonical.items()), 3,
                  lambda e: "{0x%04X, 0x%04X, 0x%04X}," % (e[0], e[1][0], e[1][1] if len(e[1]) == 2 else 0))
    lines += [
        "};",
        "",
        "struct Composition {",
        "    std::uint32_t first;",
        "    std::uint32_t second;  // always a combining mark",
        "    std::uint32_t composite;",
        "};",
        "",
        "// The canonical compositions, sorted by first then second (%d pairs)." % len(compositions),
        "inline constexpr Composition kCompositions[] = {",
    ]
    lines += rows(compositions, 3, lambda c: "{0x%04X, 0x%04X, 0x%04X}," % c)
    lines += [
        "};",
        "",
        "inline constexpr std::size_t kLongestFold = %d;" % longest,
        "",
        "struct Fold {",
        "    std::uint32_t codePoint;",
        "    char text[kLongestFold + 1];  // ISO 8859-1, zero-terminated, never empty",
        "};",
        "",
        "// The near ISO 8859-1 text of the characters above U+00FF that have one (%d characters)." % len(folds),
        "inline constexpr Fold kFolds[] = {",
    ]
    lines += rows(folds, PER_LINE, lambda f: "{0x%04X, %s}," % (f[0], c_string(f[1])))
    lines += ["};", "", "}  // namespace lumen::launcher::detail", ""]
    with open(OUT, "w", encoding="ascii", newline="\n") as f:
        f.write("\n".join(lines))
    print("wrote %s from Unicode %s: %d ignorable ranges, %d mark runs, %d decompositions (deepest %d), "
          "%d compositions, %d folds (longest %d)"
          % (os.path.relpath(OUT, ROOT), version, len(ranges(ignorable)), len(marks), len(canonical), deepest,
             len(compositions), len(folds), longest))


if __name__ == "__main__":
    main()
