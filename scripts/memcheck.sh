#!/usr/bin/env bash
# One whole window session under valgrind's memcheck: a private Xvfb, lumen-startup with a socket
# on descriptor 3, records sent, a close request, the channel closed (tests/memcheck/
# session_driver.cpp drives it). Fails on any memory error and on any definite leak that is not
# the GL driver's or the loader's known noise (tests/memcheck/valgrind.supp, one reason per entry).
#
#   scripts/memcheck.sh [BUILD_DIR]     (default: build; it must be built, without sanitizers)
#
# The full report is kept in BUILD_DIR/memcheck.log.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
window="$build/bin/lumen-startup"
driver="$build/tests/lumen_session_driver"
log="$build/memcheck.log"

say() { printf '[memcheck] %s\n' "$*" >&2; }

command -v valgrind >/dev/null || { say "valgrind is not installed (scripts/install-deps.sh)"; exit 1; }
command -v Xvfb >/dev/null || { say "Xvfb is not installed (scripts/install-deps.sh)"; exit 1; }
for f in "$window" "$driver"; do
    [ -x "$f" ] || { say "missing $f: build $build first"; exit 1; }
done
if nm -D "$window" 2>/dev/null | grep -q __asan_init; then
    say "$window is built with AddressSanitizer; valgrind needs a plain build"
    exit 1
fi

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
started=$(date +%s)
status=0
"$driver" "$display" -- "$(command -v valgrind)" \
    --tool=memcheck --leak-check=full --show-leak-kinds=definite --errors-for-leak-kinds=definite \
    --error-exitcode=99 --num-callers=40 --keep-debuginfo=yes \
    --suppressions="$root/tests/memcheck/valgrind.supp" --log-file="$log" \
    "$window" || status=$?
elapsed=$(( $(date +%s) - started ))

grep -E "ERROR SUMMARY|definitely lost:|indirectly lost:" "$log" | sed 's/^==[0-9]*== *//' | while read -r line; do
    say "$line"
done
if [ "$status" -ne 0 ]; then
    say "FAILED after ${elapsed} s; the report ($log):"
    grep -v -E '^==[0-9]+== *$' "$log" >&2 || true
    exit 1
fi
say "no memory error and no definite leak in ${elapsed} s"
