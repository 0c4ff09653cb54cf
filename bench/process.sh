#!/usr/bin/env bash
# Process figures of the startup window, started by lumen-progress as a script would and started
# bare, beside two start-up floors (a bare Xlib program and a bare SDL3 one) and two progress
# dialogs a Linux user has (zenity and yad), each run under its own fresh Xvfb:
#   - time from spawning the program to its first frame on screen,
#   - CPU over a hold period with a known total and nothing arriving, with the sliding bar, and
#     with the sliding bar while the pointer moves over the window about 500 times a second (XTest)
#     (the program's own threads, and the X server's separately),
#   - peak resident memory (VmHWM).
# CPU and memory are always the window process's: for lumen-progress that is the lumen-startup it
# starts (its own small share is printed under the table), while the first frame is timed from the
# spawn of the command the user runs.
# The same window also runs as a native Wayland client of a private headless weston, sway and
# mutter (no X server at all) at output scales 1 and 2 (bench/wayland_probe.cpp): started by
# lumen-progress (the launcher kit's presentation) beside started bare (SDL's default renderer),
# the two alternating within each round: first frame in the compositor's screenshots (mutter
# takes none: there only the first commit), peak RSS, the window's and the compositor's CPU while
# the bar slides, and whether a GL library and GTK were mapped. On mutter, which draws no title
# bars, once with each of libdecor's plugins that is installed (GTK's, cairo's); weston's rows
# always have cairo's. The window draws no title bar there unless SDL_VIDEO_WAYLAND_ALLOW_LIBDECOR=1
# is in the environment (it reaches the window): with it, the rows measure libdecor's title bar,
# as every start had it before the window turned libdecor off (docs/wayland.md).
# Prints Markdown tables of medians and ranges and the ratios we track; raw lines and a pmap of
# our window are kept.
#
#   bench/process.sh BUILD_DIR [RUNS] [HOLD_SECONDS]     (defaults: 5 runs, 10 s)
#   LUMEN_BENCH_SUBJECTS="lumen-progress xlib-floor" bench/process.sh build-bench    only some subjects
#   LUMEN_BENCH_SUBJECTS="sway-progress sway-bare" LUMEN_BENCH_WAYLAND_SCALES=2 bench/process.sh build-bench
#   LUMEN_BENCH_SUBJECTS="mutter-progress mutter-bare" LUMEN_BENCH_MUTTER_DECORATIONS=cairo bench/process.sh build-bench
#   LUMEN_BENCH_BEFORE=/path/to/other/build LUMEN_BENCH_SUBJECTS="lumen-progress lumen-progress-before xlib-floor" \
#       bench/process.sh build-bench 9 2      before and after: another build's lumen-progress in the same rounds
# Subjects: lumen-progress (the window as `... | lumen-progress` starts it), lumen-progress-before
# (the same with the lumen-progress, and so the window, of the build LUMEN_BENCH_BEFORE names; in
# the default subjects when it is set), lumen (the window
# started bare with a progress channel), xlib-floor (bench/xlib_floor.cpp), sdl-floor
# (bench/sdl_floor.cpp), zenity, yad, lumen-software (the window with SDL's software renderer
# drawing straight to the X window, for comparison only); on Wayland weston-progress,
# sway-progress and mutter-progress (the window as lumen-progress starts it), weston-bare,
# sway-bare and mutter-bare (lumen-startup started bare), each at every scale of
# LUMEN_BENCH_WAYLAND_SCALES (default "1 2"), mutter's with each libdecor plugin of
# LUMEN_BENCH_MUTTER_DECORATIONS (default "gtk cairo"). A compositor that cannot start, or a
# plugin that is not installed, is named with the reason, and its rows are left out.
set -euo pipefail

build="${1:?usage: bench/process.sh BUILD_DIR [RUNS] [HOLD_SECONDS]}"
runs="${2:-5}"
hold="${3:-10}"
build="$(cd "$build" && pwd)"
startup="$build/bin/lumen-startup"
progress="$build/bin/lumen-progress"
probe="$build/bench/lumen_window_probe"
sdl_floor="$build/bench/lumen_sdl_floor"
xlib_floor="$build/bench/lumen_xlib_floor"
out="${LUMEN_BENCH_OUT:-$build/bench/process-results}"
wayland_probe="$build/bench/lumen_wayland_probe"
before="${LUMEN_BENCH_BEFORE:-}"
all_subjects="${LUMEN_BENCH_SUBJECTS:-lumen-progress ${before:+lumen-progress-before} lumen xlib-floor sdl-floor zenity yad
    lumen-software weston-progress weston-bare sway-progress sway-bare mutter-progress mutter-bare}"
scales="${LUMEN_BENCH_WAYLAND_SCALES:-1 2}"
mutter_decorations="${LUMEN_BENCH_MUTTER_DECORATIONS:-gtk cairo}"
motion=500   # pointer motions a second over the window in the "motion" mode
subjects=""          # under Xvfb
wayland_subjects=""  # under a headless compositor
for s in $all_subjects; do
    case "$s" in
    weston-progress|weston-bare|sway-progress|sway-bare|mutter-progress|mutter-bare) wayland_subjects+=" $s" ;;
    *) subjects+=" $s" ;;
    esac
done
# The Wayland rows come in variants: a compositor, and for mutter the libdecor plugin that draws
# the title bar (mutter-gtk, mutter-cairo). weston's title bar is always cairo's, so that its rows
# do not change with what else a machine has installed; sway draws its own.
variants=""
for c in weston sway mutter; do
    [[ " $wayland_subjects " == *" $c-"* ]] || continue
    if [ "$c" = mutter ]; then
        for d in $mutter_decorations; do variants+=" mutter-$d"; done
    else
        variants+=" $c"
    fi
done
for f in "$startup" "$progress" "$probe" "$sdl_floor" "$xlib_floor" "$wayland_probe"; do
    [ -x "$f" ] || { echo "missing $f: build with -DLUMEN_BUILD_BENCH=ON first" >&2; exit 1; }
done
# The build to compare with: its lumen-progress starts the lumen-startup beside it, as ours does.
progress_before=""
if [[ " $subjects " == *" lumen-progress-before "* ]]; then
    [ -n "$before" ] || { echo "lumen-progress-before needs LUMEN_BENCH_BEFORE=/path/to/that/build" >&2; exit 1; }
    before="$(cd "$before" && pwd)" || { echo "LUMEN_BENCH_BEFORE: no such directory" >&2; exit 1; }
    progress_before="$before/bin/lumen-progress"
    for f in "$progress_before" "$before/bin/lumen-startup"; do
        [ -x "$f" ] || { echo "missing $f: build lumen-progress and lumen-startup in LUMEN_BENCH_BEFORE first" >&2; exit 1; }
    done
fi
[ -z "$subjects" ] || command -v Xvfb >/dev/null || { echo "Xvfb is needed" >&2; exit 1; }
title="$("$probe" --print-title)"   # our window's; the dialogs are given the same one
mkdir -p "$out"
raw="$out/raw.txt"
: > "$raw"
load_at_start="$(cut -d' ' -f1-3 /proc/loadavg)"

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
window_of_progress=(--measure child:lumen-startup)  # the window, not the launcher

# One Wayland run: variant (compositor and plugin), scale, how the window is started (progress or
# bare), mode. "start" times the first frame of a known total (30 %, no status text: the same frame
# for both); "sliding" holds the sliding bar. Returns 1 when the compositor cannot start or the
# plugin is not installed, after saying why (keyed by the compositor or by the variant).
declare -A wayland_skipped=()
measure_wayland() {
    local variant="$1" scale="$2" kind="$3" mode="$4" line status=0
    local compositor="${variant%%-*}"
    local args=(--compositor "$compositor" --scale "$scale")
    case "$variant" in
    weston) args+=(--decorations cairo) ;;
    mutter-*) args+=(--decorations "${variant#mutter-}") ;;
    esac
    case "$kind/$mode" in
    progress/start)
        args+=(--frame known --commits --stdin '' "${window_of_progress[@]}" -- "$progress" --percentage=30) ;;
    progress/sliding)
        args+=(--frame any --hold "$hold" --stdin '' "${window_of_progress[@]}" -- "$progress" --pulsate) ;;
    bare/start) args+=(--frame known --commits --channel known -- "$startup") ;;
    bare/sliding) args+=(--frame any --hold "$hold" --channel sliding -- "$startup") ;;
    esac
    line="$("$wayland_probe" "${args[@]}" 2>"$out/wayland-stderr-last.txt")" || status=$?
    cat "$out/wayland-stderr-last.txt" >> "$out/stderr.txt"
    if [ "$status" -eq 4 ]; then
        wayland_skipped[$compositor]="$(cat "$out/wayland-stderr-last.txt")"
        echo "$compositor cannot start here, its rows are skipped: ${wayland_skipped[$compositor]}" >&2
        return 1
    fi
    if [ "$status" -eq 5 ]; then
        wayland_skipped[$variant]="$(cat "$out/wayland-stderr-last.txt")"
        echo "$variant: its plugin is missing, its rows are skipped: ${wayland_skipped[$variant]}" >&2
        return 1
    fi
    echo "subject=$variant-$kind-x$scale mode=$mode $line" | tee -a "$raw" >&2
}

# Why the rows of `variant` are left out, or nothing.
variant_skipped() { echo "${wayland_skipped[${1%%-*}]:-${wayland_skipped[$1]:-}}"; }

for ((i = 0; i < runs; ++i)); do
    for s in $subjects; do
        case "$s" in
        lumen-progress|lumen-progress-before)
            # Fed as a script feeds it: a pipe that stays open, "30" for a known total, nothing
            # (and --pulsate) for the sliding bar.
            p="$progress"
            [ "$s" = lumen-progress-before ] && p="$progress_before"
            measure "$s" known "$hold" "${ours[@]}" "${window_of_progress[@]}" --stdin $'30\n' -- "$p"
            measure "$s" sliding "$hold" "${ours[@]}" "${window_of_progress[@]}" --stdin '' -- "$p" --pulsate
            measure "$s" motion "$hold" "${ours[@]}" "${window_of_progress[@]}" --stdin '' --motion "$motion" \
                -- "$p" --pulsate
            measure "$s" start 0 "${ours[@]}" "${window_of_progress[@]}" --stdin '' -- "$p" --pulsate
            ;;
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
        xlib-floor|sdl-floor)
            # No bar: the known-total column gets their idle CPU.
            f="$sdl_floor"
            [ "$s" = xlib-floor ] && f="$xlib_floor"
            measure "$s" idle "$hold" "${ours[@]}" -- "$f"
            measure "$s" start 0 "${ours[@]}" -- "$f"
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
    # Wayland: the two ways of starting the window alternate within each variant, scale and
    # mode, the one that goes first swapping every round, so that drift touches both alike.
    kinds="progress bare"
    [ $((i % 2)) -eq 1 ] && kinds="bare progress"
    for v in $variants; do
        for sc in $scales; do
            for mode in start sliding; do
                for kind in $kinds; do
                    [[ " $wayland_subjects " == *" ${v%%-*}-$kind "* && -z "$(variant_skipped "$v")" ]] || continue
                    measure_wayland "$v" "$sc" "$kind" "$mode" || break 3
                done
            done
        done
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

# "yes", "no", or "yes in N of M runs": whether the subject's window had a GL library mapped
# (or, with a second argument, that other 0/1 figure: gtk_loaded).
gl_loaded() {
    awk -v s="$1" -v k="${2:-gl_loaded}" '
        { for (i = 1; i <= NF; ++i) { split($i, kv, "="); f[kv[1]] = kv[2] }
          if (f["subject"] == s && f[k] != "" && f[k] >= 0) { n++; yes += f[k] }
          delete f }
        END { if (n == 0) print "n/a"; else if (yes == n) print "yes"; else if (yes == 0) print "no";
              else printf "yes in %d of %d runs\n", yes, n }' "$raw"
}

# "met" or "not met": whether the median `figure` is at most (or, with "<", below) `target`.
verdict() {
    awk -v v="${1%% *}" -v t="$2" -v op="${3:-<=}" 'BEGIN {
        if (v == "n/a") print "n/a"; else if ((op == "<" && v + 0 < t + 0) || (op == "<=" && v + 0 <= t + 0)) print "met";
        else print "not met" }'
}

# The distinct values of `key` over the subject's runs that measured a window, comma-separated.
values_of() {
    awk -v s="$1" -v k="$2" '
        { for (i = 1; i <= NF; ++i) { split($i, kv, "="); f[kv[1]] = kv[2] }
          if (f["subject"] == s && f[k] != "" && f[k] != "-" && !(f[k] in seen)) { seen[f[k]] = 1; out = out (out == "" ? "" : ",") f[k] }
          delete f }
        END { print (out == "" ? "n/a" : out) }' "$raw"
}

# a / b of two "median (range)" figures, or n/a.
ratio() {
    awk -v a="${1%% *}" -v b="${2%% *}" 'BEGIN {
        if (a == "n/a" || b == "n/a" || b + 0 == 0) print "n/a"; else printf "%.3g\n", a / b }'
}

{
    echo "Machine: $(lscpu | awk -F: '/Model name/ {gsub(/^ +/, "", $2); print $2; exit}'), $(nproc) cores," \
         "$(awk '/MemTotal/ {printf "%.0f GB", $2 / 1048576}' /proc/meminfo); $(uname -sr);" \
         "load average at start $load_at_start, at the end $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'); $runs runs, hold $hold s${subjects:+; Xvfb 1280x1024x24, no window manager}"
    echo
    if [ -n "$subjects" ]; then
        echo "| Program | First frame (ms) | Peak RSS (MB) | CPU, known total (% of a core) | X server CPU, known total | CPU, sliding/pulsing | X server CPU, sliding/pulsing | CPU, sliding/pulsing + $motion motions/s | X server CPU, same |"
        echo "|---|---|---|---|---|---|---|---|---|"
        for s in $subjects; do
            case "$s" in
            *-floor)
                echo "| $s | $(stat "$s" '*' first_frame_ms) | $(stat "$s" '*' vmhwm_kb 1024) |" \
                     "$(stat "$s" idle cpu_percent) | $(stat "$s" idle server_cpu_percent) | — | — | — | — |"
                ;;
            *)
                echo "| $s | $(stat "$s" '*' first_frame_ms) | $(stat "$s" '*' vmhwm_kb 1024) |" \
                     "$(stat "$s" known cpu_percent) | $(stat "$s" known server_cpu_percent) |" \
                     "$(stat "$s" sliding cpu_percent) | $(stat "$s" sliding server_cpu_percent) |" \
                     "$(stat "$s" motion cpu_percent) | $(stat "$s" motion server_cpu_percent) |"
                ;;
            esac
        done
        echo
        for lp in lumen-progress lumen-progress-before; do
            [[ " $subjects " == *" $lp "* ]] || continue
            echo "$lp itself (the launcher; not in the figures above): CPU known total" \
                 "$(stat "$lp" known launcher_cpu_percent), sliding $(stat "$lp" sliding launcher_cpu_percent)," \
                 "sliding + motion $(stat "$lp" motion launcher_cpu_percent); peak RSS" \
                 "$(stat "$lp" '*' launcher_vmhwm_kb 1024) MB"
            echo
        done
        before_ratio=""
        if [ -n "$progress_before" ]; then
            before_ratio=" (before, $before: $(ratio "$(stat lumen-progress-before '*' first_frame_ms)" \
                "$(stat xlib-floor '*' first_frame_ms)"))"
        fi
        echo "Ratios (medians): first frame lumen-progress / xlib-floor" \
             "$(ratio "$(stat lumen-progress '*' first_frame_ms)" "$(stat xlib-floor '*' first_frame_ms)")$before_ratio;" \
             "window CPU sliding / zenity pulsing" \
             "$(ratio "$(stat lumen-progress sliding cpu_percent)" "$(stat zenity sliding cpu_percent)");" \
             "same with $motion motions/s" \
             "$(ratio "$(stat lumen-progress motion cpu_percent)" "$(stat zenity motion cpu_percent)")"
    fi
    if [ -n "$wayland_subjects" ]; then
        echo
        echo "Wayland: headless weston and sway (pixman) and mutter, 1024x768 logical pixels at each scale, no X server;" \
             "lumen-progress = the window as lumen-progress starts it (the kit's presentation), bare = lumen-startup" \
             "started bare (SDL's default renderer). First frame: the frame of a known total (30 %)," \
             "found whole in screenshots taken back to back, timed at the start of the look that found it" \
             "(the look interval is its resolution); with the sliding bar, its part above the bar;" \
             "mutter takes no screenshots (n/a)." \
             "First commit: when the window committed its first whole frame (WAYLAND_DEBUG=client in the" \
             "first-frame runs), from the spawn; the compositor shows it at its next repaint." \
             "Request to commit: from the window's first Wayland request to that commit." \
             "Decorations: libdecor's plugin mapped in the window (mutter's variants choose it, weston's" \
             "is cairo's, sway draws its own: none)." \
             "CPU and memory are the window process's, the compositor's CPU its main process's."
        echo
        echo "| Window | Compositor, scale | Decorations | First frame (ms) | Look interval (ms) | First commit (ms) | Request to commit (ms) | First frame, sliding bar (ms) | Peak RSS (MB) | CPU, sliding (% of a core) | Compositor CPU, sliding | GL loaded | GTK loaded |"
        echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
        for v in $variants; do
            why="$(variant_skipped "$v")"
            if [ -n "$why" ]; then
                echo "| — | $v | skipped: $(echo "$why" | tr '\n|' '  ') | | | | | | | | | | |"
                continue
            fi
            for sc in $scales; do
                for kind in progress bare; do
                    [[ " $wayland_subjects " == *" ${v%%-*}-$kind "* ]] || continue
                    name="$v-$kind-x$sc"
                    label="lumen-progress"
                    [ "$kind" = bare ] && label="lumen-startup, bare"
                    echo "| $label | ${v%%-*} ×$sc | $(values_of "$name" decorations) |" \
                         "$(stat "$name" start first_frame_ms) | $(stat "$name" start look_ms) |" \
                         "$(stat "$name" start first_commit_ms) | $(stat "$name" start request_to_commit_ms) |" \
                         "$(stat "$name" sliding first_frame_ms) |" \
                         "$(stat "$name" '*' vmhwm_kb 1024) | $(stat "$name" sliding cpu_percent) |" \
                         "$(stat "$name" sliding compositor_cpu_percent) | $(gl_loaded "$name") |" \
                         "$(gl_loaded "$name" gtk_loaded) |"
                done
            done
        done
        echo
        echo "Targets (medians; lumen-progress's window against the bare one; on mutter the first commit stands for the first frame):"
        for v in $variants; do
            [[ " $wayland_subjects " == *" ${v%%-*}-progress "* && -z "$(variant_skipped "$v")" ]] || continue
            for sc in $scales; do
                p="$v-progress-x$sc"
                b="$v-bare-x$sc"
                cpu_target=2
                [ "$sc" = 1 ] && cpu_target=1
                line="- $v ×$sc:"
                if [ "${v%%-*}" != mutter ]; then
                    r="$(ratio "$(stat "$p" start first_frame_ms)" "$(stat "$b" start first_frame_ms)")"
                    line+=" first frame progress / bare $r (target ≤ 0.3: $(verdict "$r" 0.3));"
                fi
                r="$(ratio "$(stat "$p" start first_commit_ms)" "$(stat "$b" start first_commit_ms)")"
                line+=" first commit progress / bare $r (target ≤ 0.3: $(verdict "$r" 0.3));"
                m="$(stat "$p" '*' vmhwm_kb 1024)"
                [ "$sc" = 1 ] && line+=" peak RSS ${m%% *} MB (target < 20 MB: $(verdict "$m" 20 '<'));"
                u="$(stat "$p" sliding cpu_percent)"
                line+=" sliding CPU ${u%% *} % (target ≤ $cpu_target %: $(verdict "$u" "$cpu_target"));"
                line+=" GL loaded: $(gl_loaded "$p")"
                echo "$line"
            done
        done
    fi
} | tee "$out/summary.md"
if [ -f "$out/pmap-lumen.txt" ]; then
    echo
    echo "Largest resident mappings of the window (pmap -x, KB):"
    sort -k3 -n -r "$out/pmap-lumen.txt" | awk 'NF >= 6 && $3 ~ /^[0-9]+$/' | head -n 15
fi
