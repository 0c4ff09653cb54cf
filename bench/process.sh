#!/usr/bin/env bash
# Process figures of the startup window beside a bare SDL3 program and two progress dialogs a
# Linux user has (zenity and yad), each run under its own fresh Xvfb:
#   - time from spawning the program to its first frame on screen,
#   - CPU over a hold period with a known total and nothing arriving, with the sliding bar, and
#     with the sliding bar while the pointer moves over the window about 500 times a second (XTest)
#     (the program's own threads, and the X server's separately),
#   - peak resident memory (VmHWM).
# Prints a Markdown table of medians and ranges; raw lines and a pmap of our window are kept.
#
#   bench/process.sh BUILD_DIR [RUNS] [HOLD_SECONDS]     (defaults: 5 runs, 10 s)
#   LUMEN_BENCH_SUBJECTS="lumen floor" bench/process.sh build-bench    only some subjects
# Subjects: lumen (the window), lumen-software (the window with SDL's software renderer drawing
# straight to the X window, for comparison only), floor (bench/sdl_floor.cpp), zenity, yad.
set -euo pipefail

build="${1:?usage: bench/process.sh BUILD_DIR [RUNS] [HOLD_SECONDS]}"
runs="${2:-5}"
hold="${3:-10}"
build="$(cd "$build" && pwd)"
startup="$build/bin/lumen-startup"
probe="$build/bench/lumen_window_probe"
floor="$build/bench/lumen_sdl_floor"
out="${LUMEN_BENCH_OUT:-$build/bench/process-results}"
subjects="${LUMEN_BENCH_SUBJECTS:-lumen floor zenity yad lumen-software}"
title="Lumen Wayfarers: Remastered"
motion=500   # pointer motions a second over the window in the "motion" mode
for f in "$startup" "$probe" "$floor"; do
    [ -x "$f" ] || { echo "missing $f: build with -DLUMEN_BUILD_BENCH=ON first" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is needed" >&2; exit 1; }
mkdir -p "$out"
raw="$out/raw.txt"
: > "$raw"

. "$(dirname "$0")/../scripts/private-xvfb.sh"
display=""
# -br: a black root, so nothing on screen passes for a frame before the program draws one.
start_xvfb() {
    XVFB_SCREEN=1280x1024x24 start_private_xvfb -br || exit 1
    display="$xvfb_display"
}
stop_xvfb() { stop_private_xvfb; }
trap stop_xvfb EXIT

# One run: subject, mode, hold seconds, then probe arguments.
measure() {
    local subject="$1" mode="$2" seconds="$3"; shift 3
    start_xvfb
    local line
    line="$("$probe" --display "$display" --title "$title" --server-pid "$xvfb_pid" --hold "$seconds" "$@" \
            2>>"$out/stderr.txt" || true)"
    stop_xvfb
    echo "subject=$subject mode=$mode $line" | tee -a "$raw" >&2
}

ours=(--expect 2,0,072a4c --expect 637,189,0d4968)   # backdrop top-left and bottom-right
gtk=(--expect 10,10,f6f5f4)                          # the dialog's themed background
zenity_args=(--progress --title "$title" --text "Verifying game files")

for ((i = 0; i < runs; ++i)); do
    for s in $subjects; do
        case "$s" in
        lumen)
            extra=()
            [ "$i" -eq 0 ] && extra=(--pmap "$out/pmap-lumen.txt")
            measure lumen known "$hold" "${ours[@]}" --channel known "${extra[@]}" -- "$startup"
            measure lumen sliding "$hold" "${ours[@]}" --channel sliding -- "$startup"
            measure lumen motion "$hold" "${ours[@]}" --channel sliding --motion "$motion" -- "$startup"
            measure lumen start 0 "${ours[@]}" --channel sliding -- "$startup"
            ;;
        lumen-software)
            # Not the default: SDL's software renderer drawing straight into the X window (no GL
            # texture behind the window surface), to show what the renderer choice costs.
            sw=(env SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 "$startup")
            measure "$s" known "$hold" "${ours[@]}" --channel known -- "${sw[@]}"
            measure "$s" sliding "$hold" "${ours[@]}" --channel sliding -- "${sw[@]}"
            measure "$s" motion "$hold" "${ours[@]}" --channel sliding --motion "$motion" -- "${sw[@]}"
            measure "$s" start 0 "${ours[@]}" --channel sliding -- "${sw[@]}"
            ;;
        floor)
            measure floor idle "$hold" "${ours[@]}" -- "$floor"
            measure floor start 0 "${ours[@]}" -- "$floor"
            ;;
        zenity|yad)
            command -v "$s" >/dev/null || { echo "$s is not installed; skipped" >&2; continue; }
            measure "$s" known "$hold" "${gtk[@]}" --stdin $'30\n' -- "$s" "${zenity_args[@]}"
            measure "$s" sliding "$hold" "${gtk[@]}" --stdin '' -- "$s" "${zenity_args[@]}" --pulsate
            measure "$s" motion "$hold" "${gtk[@]}" --stdin '' --motion "$motion" -- "$s" "${zenity_args[@]}" --pulsate
            measure "$s" start 0 "${gtk[@]}" --stdin $'30\n' -- "$s" "${zenity_args[@]}"
            ;;
        *) echo "unknown subject $s" >&2; exit 1 ;;
        esac
    done
done

# Median and range of one figure over the lines matching a subject (and a mode, or any), each
# value divided by an optional scale (1024 turns kB into MB).
stat() {
    local subject="$1" mode="$2" key="$3" scale="${4:-1}"
    awk -v s="$subject" -v m="$mode" -v k="$key" -v scale="$scale" '
        { ok = 0; val = ""
          for (i = 1; i <= NF; ++i) { split($i, kv, "=")
              if (kv[1] == "subject" && kv[2] == s) ok++
              if (kv[1] == "mode" && (m == "*" || kv[2] == m)) ok++
              if (kv[1] == k) val = kv[2] }
          if (ok == 2 && val != "" && val + 0 >= 0) print (val + 0) / scale }' "$raw" | sort -g |
    awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "n/a"; exit }
        med = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.4g (%.4g-%.4g, n=%d)\n", med, v[1], v[NR], NR }'
}

{
    echo "Machine: $(lscpu | awk -F: '/Model name/ {gsub(/^ +/, "", $2); print $2; exit}'), $(nproc) cores," \
         "$(awk '/MemTotal/ {printf "%.0f GB", $2 / 1048576}' /proc/meminfo); $(uname -sr);" \
         "load average at start $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'); $runs runs, hold $hold s; Xvfb 1280x1024x24, no window manager"
    echo
    echo "| Program | First frame (ms) | Peak RSS (MB) | CPU, known total (% of a core) | X server CPU, known total | CPU, sliding/pulsing | X server CPU, sliding/pulsing | CPU, sliding/pulsing + $motion motions/s | X server CPU, same |"
    echo "|---|---|---|---|---|---|---|---|---|"
    for s in $subjects; do
        known=known; sliding=sliding
        motion_mode=motion
        [ "$s" = floor ] && { known=idle; sliding=none; motion_mode=none; }
        echo "| $s | $(stat "$s" '*' first_frame_ms) | $(stat "$s" '*' vmhwm_kb 1024) | $(stat "$s" "$known" cpu_percent) |" \
             "$(stat "$s" "$known" server_cpu_percent) | $(stat "$s" "$sliding" cpu_percent) |" \
             "$(stat "$s" "$sliding" server_cpu_percent) | $(stat "$s" "$motion_mode" cpu_percent) |" \
             "$(stat "$s" "$motion_mode" server_cpu_percent) |"
    done
} | tee "$out/summary.md"
if [ -f "$out/pmap-lumen.txt" ]; then
    echo
    echo "Largest resident mappings of the window (pmap -x, KB):"
    sort -k3 -n -r "$out/pmap-lumen.txt" | awk 'NF >= 6 && $3 ~ /^[0-9]+$/' | head -n 15
fi
