#!/usr/bin/env bash
# The window and the decoders under valgrind's memcheck, which sees every read of memory that was
# never written (AddressSanitizer does not):
#   1. one whole window session: a private Xvfb, lumen-startup with a socket on descriptor 3,
#      records sent, a close request, the channel closed (tests/memcheck/session_driver.cpp);
#   2. every image and font input of the tests (tests/fixtures/regressions, images and fonts: the
#      inputs the fuzzers found faults with, and the files the image and font tests use) through
#      loadImage and Font, each then drawn (tests/memcheck/decode_driver.cpp).
# Fails on any memory error and on any definite leak that is not the GL driver's or the loader's
# known noise (tests/memcheck/valgrind.supp, one reason per entry).
#
#   scripts/memcheck.sh [BUILD_DIR]     (default: build; it must be built, without sanitizers)
#
# The full reports are kept in BUILD_DIR/memcheck.log and BUILD_DIR/memcheck-decoders.log.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(CDPATH='' cd -- "${1:-$root/build}" && pwd)"
window="$build/bin/lumen-startup"
session_driver="$build/tests/lumen_session_driver"
decode_driver="$build/tests/lumen_decode_driver"

say() { printf '[memcheck] %s\n' "$*" >&2; }

command -v valgrind >/dev/null || { say "valgrind is not installed (scripts/install-deps.sh)"; exit 1; }
command -v Xvfb >/dev/null || { say "Xvfb is not installed (scripts/install-deps.sh)"; exit 1; }
for f in "$window" "$session_driver" "$decode_driver"; do
    [ -x "$f" ] || { say "missing $f: build $build first"; exit 1; }
    if nm -D "$f" 2>/dev/null | grep -q __asan_init; then
        say "$f is built with AddressSanitizer; valgrind needs a plain build"
        exit 1
    fi
done

memcheck=("$(command -v valgrind)" --tool=memcheck --leak-check=full --show-leak-kinds=definite
          --errors-for-leak-kinds=definite --error-exitcode=99 --num-callers=40 --keep-debuginfo=yes
          --suppressions="$root/tests/memcheck/valgrind.supp")

# Prints the summary lines of a report; on failure the whole report, and ends the script.
verdict() {
    local what="$1" status="$2" elapsed="$3" log="$4"
    grep -E "ERROR SUMMARY|definitely lost:|indirectly lost:" "$log" | sed 's/^==[0-9]*== *//' | while read -r line; do
        say "$line"
    done
    if [ "$status" -ne 0 ]; then
        say "$what FAILED after ${elapsed} s; the report ($log), its first 400 lines:"
        grep -v -E '^==[0-9]+== *$' "$log" | head -n 400 >&2 || true
        exit 1
    fi
    say "$what: no memory error and no definite leak in ${elapsed} s"
}

work="$(mktemp -d "${TMPDIR:-/tmp}/lumen-memcheck-XXXXXX")"
. "$(dirname "$0")/private-xvfb.sh"
cleanup() {
    stop_private_xvfb
    rm -rf "$work"
}
trap cleanup EXIT

start_private_xvfb || { say "Xvfb did not start"; exit 1; }
display="$xvfb_display"

say "one session of $window under memcheck on $display"
log="$build/memcheck.log"
started=$(date +%s)
status=0
"$session_driver" "$display" -- "${memcheck[@]}" --log-file="$log" "$window" || status=$?
verdict "the window session" "$status" $(( $(date +%s) - started )) "$log"

# One process for all inputs; the driver names each file in the report before its decoder runs.
shopt -s nullglob
inputs=("$root"/tests/fixtures/regressions/*.{jpg,png,ttf} "$root"/tests/fixtures/images/*.{jpg,png,gif,bmp}
        "$root"/tests/fixtures/fonts/*.ttf)
say "${#inputs[@]} image and font inputs through loadImage and Font under memcheck"
log="$build/memcheck-decoders.log"
started=$(date +%s)
status=0
"${memcheck[@]}" --log-fd=2 "$decode_driver" "${inputs[@]}" 2>"$log" || status=$?
verdict "the decoders" "$status" $(( $(date +%s) - started )) "$log"
