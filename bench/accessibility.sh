#!/usr/bin/env bash
# What serving screen readers costs the window: the window as lumen-progress starts it under a
# fresh Xvfb, its first frame (from the spawn of lumen-progress) and its peak resident memory,
#   - none: no session bus at all (a build machine, a container);
#   - off:  a session bus of its own, accessibility off (the desktop's usual state);
#   - on:   a session bus with the accessibility bus up and enabled, as a running screen reader
#           leaves it (at-spi2-core's launcher, bus and registry started beforehand, so that
#           their own start-up is not counted), the window registering and serving its objects.
# Runs interleave the three. Prints a Markdown table of medians and ranges.
#
#   bench/accessibility.sh BUILD_DIR [RUNS]        (default: 5 runs)
set -euo pipefail

build="${1:?usage: bench/accessibility.sh BUILD_DIR [RUNS]}"
runs="${2:-5}"
build="$(cd "$build" && pwd)"
progress="$build/bin/lumen-progress"
probe="$build/bench/lumen_window_probe"
for f in "$progress" "$probe"; do
    [ -x "$f" ] || { echo "missing $f: build with -DLUMEN_BUILD_BENCH=ON first" >&2; exit 1; }
done
for tool in Xvfb dbus-daemon dbus-send; do
    command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "at-spi2-core is needed" >&2; exit 1; }

title="$("$probe" --print-title)"
ours=(--expect 2,0,072a4c --expect 637,189,0d4968)
work="$(mktemp -d "${TMPDIR:-/tmp}/lumen-a11y-bench-XXXXXX")"
raw="$work/raw.txt"
: > "$raw"

. "$(dirname "$0")/../scripts/private-xvfb.sh"

bus_pid=""
# Every process below `pid`, deepest first (the accessibility bus and registry are started by
# D-Bus activation, as children of the session bus).
descendants() {
    local child
    for child in $(cat /proc/[0-9]*/stat 2>/dev/null | awk -v p="$1" '$4 == p {print $1}'); do
        descendants "$child"
        echo "$child"
    done
}
stop_bus() {
    if [ -n "$bus_pid" ]; then
        local pids
        pids="$(descendants "$bus_pid") $bus_pid"
        kill $pids 2>/dev/null || true
        sleep 0.2
        kill -9 $pids 2>/dev/null || true
        bus_pid=""
    fi
}
cleanup() {
    stop_bus
    stop_private_xvfb
    rm -rf "$work"
}
trap cleanup EXIT

# A session bus of the run's own; its address in DBUS_SESSION_BUS_ADDRESS.
start_bus() {
    local address_file="$work/address"
    : > "$address_file"
    dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$address_file" 2>/dev/null &
    bus_pid=$!
    for _ in $(seq 1 100); do
        [ -s "$address_file" ] && break
        sleep 0.02
    done
    export DBUS_SESSION_BUS_ADDRESS="$(head -n 1 "$address_file")"
}

# Accessibility switched on as a screen reader does it, and the registry brought up.
enable_accessibility() {
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
        string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null
    local address
    address="$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress |
        tr -d ' ')"
    dbus-send --bus="$address" --print-reply --dest=org.a11y.atspi.Registry /org/a11y/atspi/registry \
        org.freedesktop.DBus.Peer.Ping >/dev/null
}

measure() {
    local mode="$1" line
    export XDG_RUNTIME_DIR="$work/runtime"
    rm -rf "$XDG_RUNTIME_DIR"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    export GSETTINGS_BACKEND=memory
    unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
    case "$mode" in
    off) start_bus ;;
    on) start_bus; enable_accessibility ;;
    esac
    XVFB_SCREEN=1280x1024x24 start_private_xvfb -br || exit 1
    line="$("$probe" --display "$xvfb_display" --title "$title" --server-pid "$xvfb_pid" --hold 1 "${ours[@]}" \
            --measure child:lumen-startup --stdin $'30\n' -- "$progress" 2>>"$work/stderr.txt" || true)"
    stop_private_xvfb
    stop_bus
    echo "mode=$mode $line" | tee -a "$raw" >&2
}

for ((i = 0; i < runs; ++i)); do
    order=(none off on)
    # A different first subject each round, so that drift falls on all three alike.
    for ((k = 0; k < 3; ++k)); do measure "${order[$(((i + k) % 3))]}"; done
done

stat() {
    local mode="$1" key="$2" scale="${3:-1}"
    awk -v m="$mode" -v k="$key" -v scale="$scale" '
        { ok = 0; val = ""
          for (i = 1; i <= NF; ++i) { split($i, kv, "=")
              if (kv[1] == "mode" && kv[2] == m) ok = 1
              if (kv[1] == k) val = kv[2] }
          if (ok && val != "" && val + 0 >= 0) print (val + 0) / scale }' "$raw" | sort -g |
    awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "n/a"; exit }
        med = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.4g (%.4g-%.4g, n=%d)\n", med, v[1], v[NR], NR }'
}

echo
echo "Accessibility: the window as lumen-progress starts it (Xvfb 1280x1024x24, no window manager)," \
     "$runs interleaved runs; median (range). Peak RSS and threads are the window process's."
echo
echo "| Accessibility | First frame (ms) | Peak RSS (MB) | Threads |"
echo "|---|---|---|---|"
for mode in none off on; do
    case "$mode" in
    none) label="no session bus" ;;
    off) label="session bus, accessibility off" ;;
    on) label="accessibility on (bus, registry up)" ;;
    esac
    echo "| $label | $(stat "$mode" first_frame_ms) | $(stat "$mode" vmhwm_kb 1024) | $(stat "$mode" threads) |"
done
