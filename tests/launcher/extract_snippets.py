#!/usr/bin/env python3
"""Writes each marked snippet of Markdown files to OUT_DIR/NAME.LANG and prints "NAME LANG" lines.

A snippet is a fenced code block preceded by `<!-- snippet: NAME -->` (blank lines may lie
between); the fence's info string is its language. A marker with no fence after it, a repeated
name or an unclosed fence is an error, so a snippet cannot silently drop out of the test.
  extract_snippets.py OUT_DIR FILE.md...
"""
import pathlib
import re
import sys

MARKER = re.compile(r"^<!--\s*snippet:\s*([A-Za-z0-9_-]+)\s*-->\s*$")
FENCE = re.compile(r"^(```+)\s*([A-Za-z0-9_+-]*)\s*$")


def snippets(path):
    lines = pathlib.Path(path).read_text(encoding="utf-8").splitlines()
    i = 0
    while i < len(lines):
        marker = MARKER.match(lines[i])
        i += 1
        if not marker:
            continue
        name = marker.group(1)
        while i < len(lines) and not lines[i].strip():
            i += 1
        fence = FENCE.match(lines[i]) if i < len(lines) else None
        if not fence or not fence.group(2):
            sys.exit(f"{path}: snippet {name} is not followed by a fenced block with a language")
        body = []
        i += 1
        while i < len(lines) and lines[i].strip() != fence.group(1):
            body.append(lines[i])
            i += 1
        if i == len(lines):
            sys.exit(f"{path}: snippet {name} has no closing fence")
        yield name, fence.group(2), "\n".join(body) + "\n"


def main():
    out = pathlib.Path(sys.argv[1])
    seen = set()
    for path in sys.argv[2:]:
        for name, language, text in snippets(path):
            if name in seen:
                sys.exit(f"{path}: snippet {name} is named twice")
            seen.add(name)
            (out / f"{name}.{language}").write_text(text, encoding="utf-8")
            print(name, language)


if __name__ == "__main__":
    main()
