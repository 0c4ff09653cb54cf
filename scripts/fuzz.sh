#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) with clang in their own build directory and runs every
# target for a fixed time, all at once. Each run starts from the seeds in fuzz/corpus/<target>/
# and the test fixtures named below, plus what earlier runs found (kept in the build directory,
# never written back to the sources).
#
#   scripts/fuzz.sh                 60 s per target
#   scripts/fuzz.sh 600             ten minutes per target
#   scripts/fuzz.sh 20 font image   only these targets
#   LUMEN_FUZZ_TIMEOUT=30 scripts/fuzz.sh 1800
#                                   a slower input counts as a finding after 30 s instead of 10
#                                   (for long runs on a busy machine)
#
# A crash, a sanitizer report, a leak, an input slower than 10 s (LUMEN_FUZZ_TIMEOUT) or over the
# memory limits fails the script; the input that did it is in <build>/artifacts/<target>/ and the
# log is printed.
#
# The heap is dirty: AddressSanitizer fills every allocation whole (by default only its first
# 4 KiB) with one byte, so a decoder that reads memory it never wrote sees garbage instead of a
# fresh heap's zeros, and its misbehaviour shows. Which garbage matters (a table filled with 0xFF
# sends a decoder out of bounds where 0xA5 does not), so each target gets its own byte, a new one
# on every run: LUMEN_FUZZ_FILL_BYTE=N (1..255) sets it instead. Each run also replays the inputs
# the fuzzers once found faults with (tests/fixtures/regressions) for the font and image targets,
# and the font_guard target (the font guard against its plain form) starts from the fixture fonts too.
# Reproduce with: ASAN_OPTIONS=<the options in the log's first line> <build>/<target>_fuzzer <file>
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${LUMEN_FUZZ_BUILD_DIR:-$root/build-fuzz}"
# (A relative one is taken from the working directory, as make passes FUZZ_DIR.)
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(progress_record xsettings x_resources font image text canvas font_guard status_text)

log() { printf '[fuzz] %s\n' "$*" >&2; }

# Configured again when the SDL3 or stb prefixes changed (SDL rebuilt with other options or patches).
prefix_path="$("$root/scripts/install-deps.sh" --print-prefix-path)"
if [ ! -f "$build/build.ninja" ] || [ "$(cat "$build/.prefix-path" 2>/dev/null)" != "$prefix_path" ]; then
    CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja -U SDL3_DIR -U STB_INCLUDE_DIR \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_PREFIX_PATH="$prefix_path" >/dev/null
    printf '%s' "$prefix_path" > "$build/.prefix-path"
fi
cmake --build "$build" --target "${targets[@]/%/_fuzzer}"

# Inputs stay small: a record is 280 bytes, the seed fonts and images a few hundred; a status text
# is at most a line of lumen-progress's input (4096 bytes), after the byte that picks the room.
declare -A max_len=([progress_record]=4096 [font]=8192 [image]=8192 [text]=2048 [canvas]=1024 [font_guard]=8192
                   [status_text]=4097)
# Seeds besides the target's own corpus (fuzz/corpus/<target>/, where there is one): whole
# directories of test fixtures, and single fixtures named here rather than copied into the corpus,
# so that each file exists once in the repository (both named within tests/fixtures/, so that the
# checkout's own path, spaces and all, is never split). libFuzzer reads seeds from directories
# only, so the named ones are copied into <build>/seeds/<target>/ before each run.
fixtures="$root/tests/fixtures"
declare -A extra_seeds=([font]="regressions" [image]="regressions" [font_guard]="fonts regressions")
declare -A fixture_seeds=(
    [font]="fonts/tiny.ttf fonts/tiny-kern.ttf fonts/damaged-composite-cycle.ttf"
    [image]="images/gray8.png images/gray_alpha8.png images/palette_trns.png images/rgb8.png images/rgba16.png
             images/photo.jpg")
# Sets `seeds` to the seed directories of target $1.
collect_seeds() {
    seeds=()
    [ ! -d "$root/fuzz/corpus/$1" ] || seeds+=("$root/fuzz/corpus/$1")
    if [ -n "${fixture_seeds[$1]:-}" ]; then
        rm -rf "$build/seeds/$1"
        mkdir -p "$build/seeds/$1"
        for f in ${fixture_seeds[$1]}; do cp "$fixtures/$f" "$build/seeds/$1/"; done
        seeds+=("$build/seeds/$1")
    fi
    for d in ${extra_seeds[$1]:-}; do seeds+=("$fixtures/$d"); done
}

# Above the largest allocation a run may make (-malloc_limit_mb), so every block is filled whole.
fill_size=$(( 1024 * 1024 * 1024 ))
fill_byte() {
    if [ -n "${LUMEN_FUZZ_FILL_BYTE:-}" ]; then echo "$LUMEN_FUZZ_FILL_BYTE"; else echo $(( RANDOM % 255 + 1 )); fi
}

pids=()
for t in "${targets[@]}"; do
    mkdir -p "$build/corpus/$t" "$build/artifacts/$t" "$build/logs"
    asan="${ASAN_OPTIONS:+$ASAN_OPTIONS:}max_malloc_fill_size=$fill_size:malloc_fill_byte=$(fill_byte)"
    echo "ASAN_OPTIONS=$asan" >"$build/logs/$t.log"
    collect_seeds "$t"
    ASAN_OPTIONS="$asan" "$build/${t}_fuzzer" "$build/corpus/$t" "${seeds[@]}" \
        -max_total_time="$seconds" -max_len="${max_len[$t]:-4096}" -timeout="${LUMEN_FUZZ_TIMEOUT:-10}" \
        -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1 \
        -artifact_prefix="$build/artifacts/$t/" >>"$build/logs/$t.log" 2>&1 &
    pids+=($!)
    log "$t: heap filled with byte ${asan##*=}"
done
log "running ${targets[*]} for ${seconds} s each"

failed=0
for i in "${!targets[@]}"; do
    t="${targets[$i]}"
    if wait "${pids[$i]}"; then
        log "$t: $(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$build/logs/$t.log" | awk '{print $2}') runs, no finding"
    else
        failed=1
        log "$t: FAILED; last lines of $build/logs/$t.log:"
        tail -n 40 "$build/logs/$t.log" >&2
    fi
done
exit "$failed"
