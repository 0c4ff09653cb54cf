#!/usr/bin/env bash
# The start of the window, step by step: where the time goes between `lumen-progress` being run
# and the window's first frame on screen, under a fresh Xvfb per run.
#   - Each run starts the window exactly as a script does (`lumen-progress --pulsate`, its input a
#     pipe that stays open, under lumen_window_probe), but lumen-progress is given the window built
#     with the start-up marks (bench/timeline/lumen-startup, startup/src/startup_marks.hpp) through
#     --window, so the launcher kit gives it its usual environment (the presentation variables).
#     Two small static programs write a mark just before each exec (lumen-progress's, then the
#     window's: bench/exec_stamp.cpp), and the probe says when it first saw the frame on screen
#     (polling every 0.5 ms); all are times on the wall clock.
#     The first table gives each mark's median time from the exec of lumen-progress and from the
#     exec of the window, and the median time since the mark before it.
#   - One more run of the window under `strace -f -ttt` puts SDL's system calls between the marks:
#     the shared libraries loaded (mapped), those opened but not loaded (dlopen with RTLD_NOLOAD
#     opens what it finds on the path to compare it), the look-ups that found none, the display connections, the
#     polls, reads and writes on the X socket (a wait for a reply is a poll and then a read that
#     brings data: the reads count the round trips, with the events that come the same way), and
#     the font files read (on whichever thread reads them). Those times are inflated by strace
#     itself; the counts are what matter.
# Whatever marks the window writes are taken, in the order they come (the first of each name; a
# mark written on every frame counts once). A run that fails says why and is left out; every
# run has a timeout.
#
#   bench/timeline.sh BUILD_DIR [RUNS]       (default 9 runs; the build needs -DLUMEN_BUILD_BENCH=ON
#                                            and the target lumen_timeline: `make bench-timeline`
#                                            builds it and runs this)
#   LUMEN_BENCH_OUT=DIR       where the raw marks, strace's log and the tables go
#                             (default BUILD_DIR/bench/timeline-results)
set -euo pipefail

build="${1:?usage: bench/timeline.sh BUILD_DIR [RUNS]}"
runs="${2:-9}"
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "RUNS must be a positive number, not '$runs'" >&2; exit 2; }
build="$(cd "$build" && pwd)"
stamp="$build/bench/timeline/lumen_exec_stamp"
standin="$build/bench/timeline/lumen_startup_stamped"   # execs bench/timeline/lumen-startup
progress="$build/bin/lumen-progress"
probe="$build/bench/lumen_window_probe"
out="${LUMEN_BENCH_OUT:-$build/bench/timeline-results}"
for f in "$stamp" "$standin" "$build/bench/timeline/lumen-startup" "$progress" "$probe"; do
    [ -x "$f" ] || { echo "missing $f: build the target lumen_timeline with -DLUMEN_BUILD_BENCH=ON first" \
                          "(make bench-timeline does)" >&2; exit 1; }
done
command -v Xvfb >/dev/null || { echo "Xvfb is needed" >&2; exit 1; }
mkdir -p "$out"
rm -f "$out"/run-*.err "$out"/run-*.line "$out"/strace*
load_at_start="$(cut -d' ' -f1-3 /proc/loadavg)"

. "$(dirname "$0")/../scripts/private-xvfb.sh"
trap stop_private_xvfb EXIT
title="$("$probe" --print-title)"
ours=(--expect 2,0,072a4c --expect 637,189,0d4968)   # backdrop top-left and bottom-right, as process.sh

# One run: the probe's figures line in run-N.line, everything written to standard error (the
# marks among it) in run-N.err. Returns non-zero after saying why when no frame was seen.
run_once() {
    local name="$1" wait="$2"; shift 2
    local status=0
    XVFB_SCREEN=1280x1024x24 start_private_xvfb -br || { echo "$name: Xvfb did not start" >&2; return 1; }
    # The probe gives up on a frame after `wait` seconds and then ends the program; the outer
    # timeout only guards against the probe itself hanging.
    timeout -k 5 $((wait + 30)) "$probe" --display "$xvfb_display" --title "$title" --server-pid "$xvfb_pid" \
        --hold 0 --timeout "$wait" "${ours[@]}" --stdin '' \
        -- "$stamp" lumen-progress "$progress" --window "$standin" --pulsate \
        > "$out/$name.line" 2> "$out/$name.err" || status=$?
    stop_private_xvfb
    if [ "$status" -ne 0 ]; then
        local why="exit status $status"
        [ "$status" -eq 3 ] && why="no frame on screen (the program ended first, or $wait s passed)"
        [ "$status" -eq 124 ] && why="the probe did not end (timed out)"
        echo "$name failed: $why; its standard error ends:" >&2
        tail -n 5 "$out/$name.err" | sed 's/^/    /' >&2
        return 1
    fi
}

# One run's marks as "name<TAB>epoch seconds", in order, the first of each name, ending with the
# frame the probe saw.
marks_of() {
    local name="$1"
    awk '$1 == "lumen-mark" && NF >= 3 {
             what = $3; for (i = 4; i <= NF; ++i) what = what " " $i
             if (!(what in seen)) { seen[what] = 1; printf "%s\t%s\n", what, $2 } }' "$out/$name.err"
    awk '{ for (i = 1; i <= NF; ++i) if ($i ~ /^shown_at=/) { v = substr($i, 10); if (v + 0 > 0) printf "first frame on screen (probe)\t%s\n", v } }' \
        "$out/$name.line"
}

ok=0
: > "$out/marks.tsv"
for ((i = 1; i <= runs; ++i)); do
    run_once "run-$i" 15 || continue
    ok=$((ok + 1))
    marks_of "run-$i" | awk -F'\t' -v run="$i" '{ printf "%s\t%d\t%s\t%s\n", run, NR, $1, $2 }' >> "$out/marks.tsv"
done
[ "$ok" -gt 0 ] || { echo "no run showed a frame; nothing to tabulate" >&2; exit 1; }

# Median of the numbers on standard input (one a line), or n/a.
median() {
    sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "n/a"; exit }
        printf "%.1f\n", (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The marks in the order they came, over all runs: by their median place in their runs.
order="$(awk -F'\t' '{ n[$3]++; s[$3] += $2 } END { for (k in n) printf "%.3f\t%s\n", s[k] / n[k], k }' \
    "$out/marks.tsv" | sort -g | cut -f2)"

# Milliseconds of `mark` after `origin`, and after the mark before it in the same run, one
# line per run that has both.
after() {
    awk -F'\t' -v m="$1" -v o="$2" '
        { t[$1, $3] = $4; if ($3 == m) { r[$1] = 1 } }
        END { for (run in r) if ((run, o) in t) printf "%.3f\n", (t[run, m] - t[run, o]) * 1000 }' "$out/marks.tsv"
}
since_previous() {
    awk -F'\t' -v m="$1" '
        { t[$1, $2] = $4; if ($3 == m) at[$1] = $2 }
        END { for (run in at) if (at[run] > 1) printf "%.3f\n", (t[run, at[run]] - t[run, at[run] - 1]) * 1000 }' \
        "$out/marks.tsv"
}

{
    echo "Machine: $(lscpu | awk -F: '/Model name/ {gsub(/^ +/, "", $2); print $2; exit}'), $(nproc) cores;" \
         "$(uname -sr); load average at start $load_at_start, at the end $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'); $ok of $runs runs showed a frame; Xvfb 1280x1024x24," \
         "no window manager; the window as \`lumen-progress --pulsate\` starts it; medians over the runs (n: runs with that mark)"
    echo
    echo "| Phase (mark) | ms from exec of lumen-progress | ms from exec of the window | ms since the mark before | n |"
    echo "|---|---|---|---|---|"
    while IFS= read -r m; do
        [ -n "$m" ] || continue
        n="$(awk -F'\t' -v m="$m" '$3 == m' "$out/marks.tsv" | wc -l)"
        echo "| $m | $(after "$m" "exec lumen-progress" | median) | $(after "$m" "exec lumen-startup" | median) |" \
             "$(since_previous "$m" | median) | $n |"
    done <<< "$order"
} | tee "$out/timeline.md"

# The strace run: SDL's system calls between the marks.
if ! command -v strace >/dev/null; then
    echo
    echo "strace is not installed: no system-call table" >&2
    exit 0
fi
echo
if ! LUMEN_TIMELINE_STRACE="$out/strace.log" run_once strace 30; then
    echo "the run under strace failed: no system-call table" >&2
    exit 1
fi
[ -s "$out/strace.log" ] || { echo "strace wrote no log ($out/strace.log): no system-call table" >&2; exit 1; }
# The wrappers' exec marks are left out: the window's execve in the log stands for its exec.
awk '$1 == "lumen-mark" && NF >= 3 && $3 != "exec" { what = $3; for (i = 4; i <= NF; ++i) what = what " " $i
         if (!(what in seen)) { seen[what] = 1; printf "%s\t%s\n", $2, what } }' "$out/strace.err" |
    sort -g > "$out/strace-marks.tsv"

# Each system call goes to the phase that the last mark before it opens; the exec of the window
# (its execve in the log) opens the first. Lines are "PID TIME CALL(...) = RESULT"; a call that
# another thread interrupted comes in two lines ("<unfinished ...>", "<... CALL resumed>") and is
# joined. The X socket is the descriptor a connect to /tmp/.X11-unix/ returned 0 on, until closed.
awk -v marks="$out/strace-marks.tsv" '
    BEGIN {
        FS = "\t"
        while ((getline line < marks) > 0) { split(line, f, "\t"); nm++; mt[nm] = f[1] + 0; mn[nm] = f[2] }
        FS = " "
        phases = 0
    }
    function phase_of(t,   p, k) {
        if (t < exec_at) return 0
        p = 1
        for (k = 1; k <= nm; ++k) if (mt[k] <= t) p = k + 1
        return p
    }
    function handle(pid, t, call,   name, fd, res, path, p, q, arg) {
        name = call; sub(/\(.*/, "", name)
        res = call; if (!sub(/.*\) += /, "", res)) res = "?"
        if (name == "execve" && exec_at == 0 && res ~ /^0/) { exec_at = t; return }
        if (exec_at == 0) return
        p = phase_of(t)
        if (p == 0 || p > nm) return   # after the last mark: the window idles until it is ended
        if (name == "openat" || name == "open") {
            path = call; sub(/^[^"]*"/, "", path); sub(/".*/, "", path)
            if (path ~ /\.so(\.[0-9]+)*$/) {
                # Opened is not loaded: dlopen with RTLD_NOLOAD opens a library it finds on the
                # path to compare it with those loaded. Loaded is mapped before it is closed.
                if (res ~ /^[0-9]/) { sub(/.*\//, "", path); sofd[res + 0] = path; sophase[res + 0] = p }
                else sofail[p]++
            }
            else if (path ~ /\.(ttf|otf|ttc|pcf)(\.gz)?$/) { if (res ~ /^[0-9]/) { fontfd[res + 0] = 1; fonts[p]++ } }
            return
        }
        fd = call; sub(/^[a-z0-9_]+\(\[?\{?(fd=)?/, "", fd); fd = fd + 0
        if (name == "connect") {
            if (call ~ /X11-unix/ && res ~ /^0/) { xfd[fd] = 1; conns[p]++ }
            return
        }
        if (name == "mmap") {
            split(call, arg, ", ")
            fd = arg[5] + 0
            if ((fd in sofd) && !(fd in somapped)) {
                somapped[fd] = 1; q = sophase[fd]; so[q]++
                sonames[q] = sonames[q] (sonames[q] == "" ? "" : ", ") sofd[fd]
            }
            return
        }
        if (name == "close") {
            if ((fd in sofd) && !(fd in somapped)) {
                q = sophase[fd]; sonot[q]++
                sonotnames[q] = sonotnames[q] (sonotnames[q] == "" ? "" : ", ") sofd[fd]
            }
            delete sofd[fd]; delete somapped[fd]; delete xfd[fd]; delete fontfd[fd]
            return
        }
        if (name == "poll" || name == "ppoll") { if (fd in xfd) polls[p]++; return }
        if (name == "recvmsg" || name == "recvfrom" || name == "read" || name == "readv") {
            if (fd in xfd) { if (res ~ /^[0-9]/ && res + 0 > 0) xreads[p]++ }
            else if ((fd in fontfd) && res ~ /^[0-9]/) { fontreads[p]++; fontbytes[p] += res }
            return
        }
        if (name == "writev" || name == "sendmsg") { if (fd in xfd) xwrites[p]++; return }
    }
    {
        pid = $1; t = $2 + 0
        rest = $0; sub(/^[0-9]+ +[0-9.]+ +/, "", rest)
        if (rest ~ /<unfinished \.\.\.>$/) { sub(/ *<unfinished \.\.\.>$/, "", rest); pending[pid] = rest; started[pid] = t; next }
        if (rest ~ /^<\.\.\. [a-z0-9_]+ resumed>/) {
            if (!(pid in pending)) next
            sub(/^<\.\.\. [a-z0-9_]+ resumed>/, "", rest)
            rest = pending[pid] rest; t = started[pid]; delete pending[pid]
        }
        if (rest !~ /^[a-z0-9_]+\(/) next   # signals, exits
        handle(pid, t, rest)
    }
    END {
        if (exec_at == 0) { print "strace log: no execve of the window found" > "/dev/stderr"; exit 1 }
        print "| Phase | ms (under strace) | Libraries loaded (.so) | Opened, not loaded | Library look-ups that found none | X connections | Polls on the X socket | Reads from it (round trips, events) | Writes to it | Font files opened | Font reads (KB) |"
        print "|---|---|---|---|---|---|---|---|---|---|---|"
        prev = "exec lumen-startup"; pt = exec_at
        for (k = 1; k <= nm; ++k) {
            printf "| %s → %s | %.1f | %d | %d | %d | %d | %d | %d | %d | %d | %d (%.0f) |\n", prev, mn[k], (mt[k] - pt) * 1000,
                so[k], sonot[k], sofail[k], conns[k], polls[k], xreads[k], xwrites[k], fonts[k], fontreads[k], fontbytes[k] / 1024
            ts += so[k]; tn += sonot[k]; tf += sofail[k]; tc += conns[k]; tp += polls[k]; tr += xreads[k]; tw += xwrites[k]
            tfo += fonts[k]; tfr += fontreads[k]; tfb += fontbytes[k]
            prev = mn[k]; pt = mt[k]
        }
        printf "| all, to %s | %.1f | %d | %d | %d | %d | %d | %d | %d | %d | %d (%.0f) |\n", prev, (pt - exec_at) * 1000,
            ts, tn, tf, tc, tp, tr, tw, tfo, tfr, tfb / 1024
        print ""
        print "Libraries loaded (and opened but not loaded), by phase:"
        prev = "exec lumen-startup"
        for (k = 1; k <= nm; ++k) {
            if (sonames[k] != "" || sonotnames[k] != "")
                printf "- %s → %s: %s%s\n", prev, mn[k], sonames[k] == "" ? "none" : sonames[k],
                    sonotnames[k] == "" ? "" : " (opened, not loaded: " sonotnames[k] ")"
            prev = mn[k]
        }
    }' "$out/strace.log" | tee "$out/syscalls.md"
