#!/usr/bin/env bash
# Shows the startup window driven through a short scripted start-up.
# Without a display it runs the same under a private Xvfb and says so.
set -euo pipefail
build_dir="${1:-build}"
progress="$build_dir/bin/lumen-progress"
[ -x "$progress" ] || { echo "demo: $progress is missing; run 'make build' first" >&2; exit 1; }

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "demo: no display (DISPLAY and WAYLAND_DISPLAY are unset); running under a private Xvfb"
    . "$(dirname "$0")/private-xvfb.sh"
    trap stop_private_xvfb EXIT
    start_private_xvfb || exit 1
    export DISPLAY="$xvfb_display"
    echo "demo: Xvfb is on $DISPLAY"
fi
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    # Without one, the display libraries complain on standard error; a private one is enough.
    XDG_RUNTIME_DIR="$(mktemp -d)"; export XDG_RUNTIME_DIR
fi
"$progress" --demo
echo "demo: the window closed"
