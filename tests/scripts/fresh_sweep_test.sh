#!/usr/bin/env bash
# scripts/fresh-debian.sh runs as root in a directory others may share ($LUMEN_FRESH_ROOT: /tmp, a
# scratch disk) and touches only what it can prove it made. Against temporary directories, through
# the script's own functions (nothing is bootstrapped, installed or mounted):
#   - the sweep of left-over runs removes only its own runs whose marker names a process that has
#     ended (or a pid now held by another process, or one of another boot), and ends only the
#     processes inside those; a stranger's run-* beside its directory, a run of its own that is
#     still going, a kept one and one without its marker stay, and so do their processes;
#   - its own directory, and each release's log directory inside, must be a real directory owned
#     by the user running it that no one else can write in: a symbolic link planted there, a
#     directory of another user's or one others can write in is refused, and nothing is made
#     through it;
#   - a log file is made anew: a symbolic link planted in its place is not followed.
# As root it also starts a process of its own chrooted into the stranger's run and one into its
# own left-over (the sweep must leave the first and end the second), and hands its directory to
# another user; as any other user those two checks are skipped, and it says so.
#   fresh_sweep_test.sh SOURCE_DIR
set -euo pipefail
fresh="$1/scripts/fresh-debian.sh"

work="$(mktemp -d "${TMPDIR:-/tmp}/lumen-fresh-sweep-XXXXXX")"
children=()
cleanup() {
    local pid
    for pid in "${children[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf --one-file-system "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# Runs the script's function $1 with arguments, in a subshell (the script's failures exit it).
fresh() { (. "$fresh" && "$@"); }

# A directory with a file in it, to see afterwards that nothing in it was touched.
filled_dir() { mkdir -p "$1"; echo "$2" > "$1/content"; }
untouched() { [ "$(cat "$1/content" 2>/dev/null)" = "$2" ]; }

# True while process $1 runs: not gone, and not a zombie that nothing has reaped yet (in a PID
# namespace whose first process is a shell, an orphan's zombie may stay a while).
running() {
    local stat
    stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
    stat="${stat##*) }"
    [ "${stat%% *}" != Z ]
}

# A process of this test's own with its root in directory $1 (a copy of sleep and what it links);
# prints its pid once the kernel shows it there.
chrooted_sleep() {
    local lib pid i
    mkdir -p "$1/bin"; cp /bin/sleep "$1/bin/sleep"
    for lib in $(ldd /bin/sleep | grep -o '/[^ ]*'); do cp --parents "$lib" "$1"; done
    chroot "$1" /bin/sleep 600 </dev/null >/dev/null 2>&1 &
    pid=$!
    for i in $(seq 100); do
        [ "$(readlink "/proc/$pid/root" 2>/dev/null)" != "$1" ] || break
        sleep 0.1
    done
    echo "$pid"
    [ "$(readlink "/proc/$pid/root" 2>/dev/null)" = "$1" ]
}

# --- The sweep, in a shared root whose path holds a space.
top="$work/shared root"
mkdir -p "$top"
own="$top/lumen-fresh"
fresh own_directory "$own" || fail "own_directory refused a new directory in an empty root"
filled_dir "$top/run-otherprogram" "a stranger's"
filled_dir "$top/run-abc123" "a stranger's with an .owner"; echo 1 > "$top/run-abc123/.owner"

# Runs of its own: "dead" is marked by a process that has ended; "reused" and "otherboot" name
# this live shell, but with another start time or boot (its pid came back to another process).
for run in dead reused otherboot live kept unmarked oldmarker; do filled_dir "$own/run-$run" "$run"; done
bash -c '. "$1" && write_marker "$2" $$' marker "$fresh" "$own/run-dead"
fresh write_marker "$own/run-live" $$
fresh write_marker "$own/run-reused" $$
read -r pid start boot < "$own/run-reused/.owner"
echo "$pid $((start + 1)) $boot" > "$own/run-reused/.owner"
echo "$pid $start 00000000-0000-0000-0000-000000000000" > "$own/run-otherboot/.owner"
cp "$own/run-dead/.owner" "$own/run-kept/.owner"; touch "$own/run-kept/.keep"
echo "$$" > "$own/run-oldmarker/.owner"

as_root=no
[ "$(id -u)" -ne 0 ] || as_root=yes
if [ "$as_root" = yes ]; then
    stranger_process="$(chrooted_sleep "$top/run-otherprogram")" || fail "no process started in run-otherprogram"
    children+=("$stranger_process")
    leftover_process="$(chrooted_sleep "$own/run-dead")" || fail "no process started in run-dead"
    children+=("$leftover_process")
else
    echo "not root: the processes chrooted into the runs are not started (chroot needs root)"
fi

fresh sweep_runs "$own" 2>"$work/sweep.log" || { cat "$work/sweep.log" >&2; fail "the sweep failed"; }
cat "$work/sweep.log"
for gone in dead reused otherboot; do
    [ ! -e "$own/run-$gone" ] || fail "the sweep left its own left-over run-$gone"
    grep -qF "removing $own/run-$gone, left by a run that did not finish" "$work/sweep.log" ||
        fail "the sweep did not say it removed run-$gone"
done
for kept in live kept unmarked oldmarker; do
    untouched "$own/run-$kept" "$kept" || fail "the sweep touched run-$kept"
done
grep -qF "leaving $own/run-unmarked alone" "$work/sweep.log" || fail "the sweep did not say why it left run-unmarked"
untouched "$top/run-otherprogram" "a stranger's" || fail "the sweep touched the stranger's run-otherprogram beside its directory"
untouched "$top/run-abc123" "a stranger's with an .owner" || fail "the sweep touched the stranger's run-abc123"
! grep -qF "$top/run-" "$work/sweep.log" || fail "the sweep spoke of a stranger's directory"
if [ "$as_root" = yes ]; then
    running "$stranger_process" || fail "the sweep ended a process inside the stranger's run"
    ! running "$leftover_process" || fail "the sweep left a process running inside its left-over run"
fi

# --- Its own directory and the log directories: anything but a real one of its own is refused.
# case | how the directory named lumen-fresh is planted (run in the root, which is the cwd)
refuse_cases=(
    "a symbolic link to a directory of ours|mkdir ../elsewhere && ln -s ../elsewhere lumen-fresh"
    "a dangling symbolic link|ln -s ../nowhere lumen-fresh"
    "a directory others can write in|mkdir lumen-fresh && chmod 777 lumen-fresh"
    "a file|echo file > lumen-fresh"
)
[ "$as_root" = no ] || refuse_cases+=("a directory of another user's|mkdir lumen-fresh && chown nobody lumen-fresh")
[ "$as_root" = yes ] || echo "not root: a directory of another user's is not tried (chown needs root)"
i=0
for case in "${refuse_cases[@]}"; do
    name="${case%%|*}" plant="${case#*|}"
    i=$((i + 1))
    root="$work/case $i/root"
    mkdir -p "$root"
    (cd "$root" && eval "$plant")
    if fresh own_directory "$root/lumen-fresh" 2>"$work/own.log"; then
        fail "own_directory took $name"
    elif ! grep -qF "is not a directory of this script's own" "$work/own.log"; then
        fail "own_directory refused $name without saying why: $(cat "$work/own.log")"
    fi
    [ -z "$(ls -A "$work/case $i/elsewhere" 2>/dev/null)" ] || fail "something was made through $name"
    [ ! -e "$work/case $i/nowhere" ] || fail "a directory was made through $name"
done
ln -s "$work" "$own/debian-12"
fresh own_directory "$own/debian-12" 2>/dev/null && fail "own_directory took a symbolic link as a log directory"

# A log file whose place holds a symbolic link: the link is replaced, its target left as it was.
fresh own_directory "$own/debian-13" || fail "own_directory refused a new log directory"
echo precious > "$work/victim"
ln -s "$work/victim" "$own/debian-13/last.log"
fresh new_file "$own/debian-13/last.log" || fail "new_file failed over a symbolic link"
echo log > "$own/debian-13/last.log"
[ "$(cat "$work/victim")" = precious ] || fail "a log was written through a symbolic link"
[ -f "$own/debian-13/last.log" ] && [ ! -L "$own/debian-13/last.log" ] || fail "the log is not a file of its own"

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "fresh-debian.sh: the sweep removed only its own left-overs; no link or foreign directory was used"
