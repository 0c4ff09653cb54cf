# Sourced by the project's scripts: a private Xvfb on a display number it picks itself
# (-displayfd), so that nothing ever touches the user's own display.
#   . scripts/private-xvfb.sh; start_private_xvfb || exit 1; DISPLAY=$xvfb_display ...; stop_private_xvfb
# Extra arguments go to Xvfb (e.g. -br); the screen defaults to 1024x768x24 (XVFB_SCREEN).

xvfb_pid=""
xvfb_display=""

start_private_xvfb() {
    local fifo number=""
    # One server at a time: starting another would lose the first one's pid, and that server
    # would outlive the script (holding a test runner's output open until its timeout).
    if [ -n "$xvfb_pid" ]; then
        echo "a private Xvfb is already running (pid $xvfb_pid): stop it first" >&2
        return 1
    fi
    fifo="$(mktemp -u "${TMPDIR:-/tmp}/lumen-xvfb-XXXXXX")" && mkfifo "$fifo" || return 1
    Xvfb -displayfd 9 -screen 0 "${XVFB_SCREEN:-1024x768x24}" -nolisten tcp -noreset "$@" 9>"$fifo" 2>/dev/null &
    xvfb_pid=$!
    read -r -t 20 number < "$fifo" || true
    rm -f "$fifo"
    if [ -z "$number" ]; then
        echo "Xvfb did not start" >&2
        stop_private_xvfb
        return 1
    fi
    xvfb_display=":$number"
}

stop_private_xvfb() {
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    xvfb_pid=""
}
