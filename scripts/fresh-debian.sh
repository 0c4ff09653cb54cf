#!/usr/bin/env bash
# Runs the README's commands as a new user would: on a fresh clone of HEAD inside a fresh Debian 12
# or 13 (a minbase chroot with nothing added but git and make, the README's prerequisites), as
# root, with no display and a clean environment. What a working machine has left lying around (a
# -dev package that changes SDL's build, a header found by chance, a runtime directory, a session
# bus) cannot help or hurt here.
#
#   scripts/fresh-debian.sh [--release 12|13] [COMMAND]
#                           release: 13 (trixie, the current stable) unless given; 12 is bookworm
#                           command: make demo && make test unless given
#
# Root only. The chroot is made from the Debian archive this machine's apt configuration names;
# the .deb files this machine has already downloaded are reused (apt checks each against the signed
# index; runs of both releases share them, one at a time under apt's lock), nothing else of the
# host's: SDL and the stb headers are built and fetched inside. It runs in a mount and PID
# namespace of its own, so no mount and no process outlives the run; the chroot is removed
# afterwards, and so is any that a killed run left behind.
#
# Everything it writes is in a directory of its own, lumen-fresh/, inside $LUMEN_FRESH_ROOT
# (default /var/tmp), which may be shared (/tmp, a scratch disk): that directory must be a real
# directory owned by root that no one else can write in, or the script stops. Each chroot is a
# run-XXXXXX directory there, marked with the process that made it and that process's start time,
# so a left-over is told from a live run even when its pid has been reused; the sweep of
# left-overs removes only directories so marked, never anything else in the root. Each release
# keeps its own logs in lumen-fresh/debian-<release>/: the whole output in last.log, debootstrap's
# in debootstrap.log, SDL's configure summary from inside in last-sdl3-summary.txt, and the run's
# figures in last-result ("PASSED FAILED STATUS SECONDS", for .ci/run). CI=true is set inside: a
# test that cannot find what it needs fails. LUMEN_FRESH_KEEP=1 keeps the chroot afterwards (to
# look into a failure; remove it by hand).
#
# Sourced (`. scripts/fresh-debian.sh`), it only defines its functions: the tests call the sweep,
# the checks of its directories and its log writing through them, as any user.
set -euo pipefail
export PATH="/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"

say() { printf '[fresh] %s\n' "$*" >&2; }
fail() { say "FAILED: $*"; exit 1; }

# The script's own directory inside $LUMEN_FRESH_ROOT.
own_name="lumen-fresh"

# True when $1 is a directory the script may take as its own: a directory, not a symbolic link,
# owned by the user running it (root), that neither its group nor others can write in (or they
# could have put anything there, a run-* directory or a link where a log goes).
owned_directory() {
    local mode
    [ -d "$1" ] && [ ! -L "$1" ] && [ -O "$1" ] || return 1
    mode="$(stat -c %a -- "$1")" || return 1
    [ $(( 8#$mode & 8#022 )) -eq 0 ]
}

# Makes directory $1 when nothing is there, then fails unless it is one of the script's own (what
# another user made there first, or a symbolic link planted there, is left as it is).
own_directory() {
    [ -e "$1" ] || [ -L "$1" ] || mkdir -m 755 -- "$1" 2>/dev/null || true
    owned_directory "$1" ||
        fail "$1 is not a directory of this script's own (a directory owned by $(id -un), not a symbolic link, that no one else can write in): not using it"
}

# Makes $1 an empty regular file of ours: whatever was there (a symbolic link too) is removed
# first, and the file is created anew, so nothing is written through a link.
new_file() {
    rm -f -- "$1"
    (set -o noclobber; : > "$1")
}

# The start time of process $1 in clock ticks after boot (field 22 of /proc/PID/stat, counted
# after the command name, which may hold spaces and parentheses itself), or nothing.
process_start_time() {
    local stat fields
    stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 0
    read -r -a fields <<< "${stat##*) }"
    printf '%s\n' "${fields[19]:-}"
}

boot_id() { cat /proc/sys/kernel/random/boot_id; }

# Marks run directory $1 as made by process $2: its pid, its start time and the boot, so that the
# mark outlives neither the process nor the boot even when the pid comes back.
write_marker() {
    new_file "$1/.owner"
    printf '%s %s %s\n' "$2" "$(process_start_time "$2")" "$(boot_id)" > "$1/.owner"
}

# What run directory $1 is: "alive" (its marker names a process that still runs), "dead" (its
# marker names one that has ended) or "unmarked" (no marker of this script's: not provably a run
# of it, such as one an older version of the script made).
run_state() {
    local pid="" start="" boot="" rest=""
    if [ -f "$1/.owner" ] && [ ! -L "$1/.owner" ]; then
        read -r pid start boot rest < "$1/.owner" 2>/dev/null || true
    fi
    if ! [[ "$pid" =~ ^[1-9][0-9]*$ && "$start" =~ ^[0-9]+$ && "$boot" =~ ^[0-9a-f-]+$ && -z "$rest" ]]; then
        echo unmarked
    elif [ "$boot" = "$(boot_id)" ] && [ "$(process_start_time "$pid")" = "$start" ]; then
        echo alive
    else
        echo dead
    fi
}

# The mount points of this namespace at or below $1. /proc/self/mountinfo writes a space, a tab,
# a newline and a backslash in a path as \040, \011, \012 and \134: decoded before comparing.
mounts_below() {
    FRESH_DIR="$1" awk '
        function decoded(s,   out, o) {
            out = ""
            while (match(s, /\\[0-7][0-7][0-7]/)) {
                o = substr(s, RSTART + 1, 3)
                out = out substr(s, 1, RSTART - 1) sprintf("%c", (substr(o, 1, 1) * 64) + (substr(o, 2, 1) * 8) + substr(o, 3, 1))
                s = substr(s, RSTART + 4)
            }
            return out s
        }
        { m = decoded($5); d = ENVIRON["FRESH_DIR"]; if (m == d || index(m, d "/") == 1) print m }
    ' /proc/self/mountinfo
}

# Removes chroot $1 unless something is still mounted beneath it (then it says so and keeps it:
# deleting through a mount would delete the host's files).
remove_chroot() {
    local dir="$1" left
    left="$(mounts_below "$dir")"
    if [ -n "$left" ]; then
        say "not removing $dir: still mounted beneath it:"; printf '%s\n' "$left" | sed 's/^/  /' >&2
        return 1
    fi
    rm -rf --one-file-system -- "$dir"
}

# A run killed outright leaves its namespace running: ends whatever still has its root in the
# left-over chroot $1 (only one of this script's, proven by its marker, is ever passed here).
end_processes_in() {
    local proc ended=""
    for proc in /proc/[0-9]*; do
        [ "$(readlink "$proc/root" 2>/dev/null)" = "$1" ] || continue
        kill -KILL "${proc#/proc/}" 2>/dev/null && ended=1
    done
    [ -z "$ended" ] || sleep 1
}

# Removes the chroots in the script's own directory $1 that runs left behind: those whose marker
# names a process that has ended. A live run's, a kept one (.keep) and any without the marker
# stay as they are.
sweep_runs() {
    local old
    for old in "$1"/run-*; do
        [ -d "$old" ] && [ ! -L "$old" ] || continue
        [ ! -e "$old/.keep" ] || continue
        case "$(run_state "$old")" in
            alive) continue ;;
            unmarked) say "leaving $old alone: it has no marker of this script's, so it is not known to be one of its runs (remove it by hand if it is)"
                      continue ;;
        esac
        say "removing $old, left by a run that did not finish"
        end_processes_in "$old"
        remove_chroot "$old" || fail "a chroot of an earlier run is still in use: $old"
    done
}

main() {
    [ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot and mounts)"
    repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
    commit="$(git -C "$repo" rev-parse HEAD)"
    release="13"
    case "${1:-}" in
        --release) release="${2:-}"; shift 2 || fail "--release needs 12 or 13" ;;
        --release=*) release="${1#--release=}"; shift ;;
    esac
    case "$release" in
        12|bookworm) release=12 suite=bookworm ;;
        13|trixie) release=13 suite=trixie ;;
        *) fail "unknown release '$release': 12 (bookworm) or 13 (trixie)" ;;
    esac
    command="${1:-make demo && make test}"
    local top="${LUMEN_FRESH_ROOT:-/var/tmp}"
    mkdir -p -- "$top"
    # As the kernel names it (/proc/PID/root of a chroot's processes): no symbolic link, no "..".
    top="$(CDPATH='' cd -- "$top" && pwd -P)"
    own="$top/$own_name"
    own_directory "$own"
    # Each release's logs in a folder of its own, so that one run's never overwrite the other's.
    base="$own/debian-$release"
    own_directory "$base"
    apt_archives="/var/cache/apt/archives"
    started=$(date +%s)

    [ -z "$(git -C "$repo" status --porcelain --untracked-files=no)" ] ||
        say "note: uncommitted changes are not tested; this runs commit ${commit:0:12}"

    rm -f -- "$base/last-result"
    # Chroots of runs whose process is gone (killed, or the machine stopped) are swept first.
    sweep_runs "$own"

    if ! command -v debootstrap >/dev/null; then
        say "installing debootstrap on this machine"
        local install_log="$own/debootstrap-install.log"
        new_file "$install_log"
        { DEBIAN_FRONTEND=noninteractive apt-get update -q &&
          DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap; } \
            >"$install_log" 2>&1 ||
            { tail -n 20 "$install_log" >&2; fail "apt-get could not install debootstrap"; }
    fi

    mapfile -t archives < <("$repo/scripts/install-deps.sh" --print-archives)
    mirror="${archives[0]:-}"
    security="${archives[1]:-}"
    [ -n "$mirror" ] || fail "no Debian archive named in this machine's apt configuration (/etc/apt)"

    root="$(mktemp -d -- "$own/run-XXXXXX")"
    chmod 755 "$root"   # it becomes /: users other than root (the tests' sway runs as nobody) must reach it
    write_marker "$root" $$
    inner=""
    trap cleanup EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM

    say "debootstrap $suite (minbase, with git and make) from $mirror into $root"
    mkdir -p "$apt_archives"
    new_file "$base/debootstrap.log"
    if ! debootstrap --variant=minbase --include=git,make --cache-dir="$apt_archives" \
            "$suite" "$root" "$mirror" >"$base/debootstrap.log" 2>&1; then
        tail -n 30 "$base/debootstrap.log" >&2
        fail "debootstrap did not make the chroot (log: $base/debootstrap.log)"
    fi
    write_marker "$root" $$   # debootstrap wrote the tree around it; keep the owner mark
    {
        echo "deb $mirror $suite main"
        echo "deb $mirror $suite-updates main"
        [ -z "$security" ] || echo "deb $security $suite-security main"
    } > "$root/etc/apt/sources.list"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    # As in any chroot or container image: packages do not start their services here.
    printf '#!/bin/sh\nexit 101\n' > "$root/usr/sbin/policy-rc.d"
    chmod 755 "$root/usr/sbin/policy-rc.d"
    say "chroot ready after $(elapsed)"

    git clone -q --no-hardlinks --no-checkout "$repo" "$root/root/lumen"
    git -C "$root/root/lumen" checkout -q --detach "$commit"
    say "running '$command' on ${commit:0:12} in the chroot"

    # Inside a mount and PID namespace of the run's own: the mounts vanish with it, and every
    # process still running when the command ends (a test's stray server) is ended by the kernel.
    # The run is a background job so that a signal to this script is acted on at once: ending
    # unshare ends the namespace's first process (--kill-child), and with it every process inside
    # (see cleanup).
    local log="$base/last.log"
    new_file "$log"
    local status=0
    unshare --mount --pid --fork --kill-child --propagation private -- /bin/bash -c '
        root="$1" archives="$2" command="$3"
        mounted() { "$@" || { echo "[fresh] FAILED: cannot mount what the tests need: $*" >&2; exit 1; }; }
        mounted mount -t proc proc "$root/proc"
        mounted mount --bind /dev "$root/dev"
        mounted mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
        mounted mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
        mounted mount -t sysfs -o ro sysfs "$root/sys"
        mounted mount --bind "$archives" "$root/var/cache/apt/archives"
        chroot "$root" /usr/bin/env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM=dumb \
            CI=true /bin/bash -lc "cd /root/lumen && $command"
    ' fresh "$root" "$apt_archives" "$command" >"$log" 2>&1 </dev/null &
    inner=$!
    tail -n +1 -f --pid="$inner" "$log" &
    wait "$inner" || status=$?
    inner=""
    wait

    # The built prefix's copy (sdl3-<version>-<key>), not the work directory's; a link made inside
    # the chroot is not followed out of it.
    local summaries=("$root"/root/.cache/lumen/sdl3-[0-9]*/summary.txt)
    if [ -f "${summaries[0]}" ] && [ ! -L "${summaries[0]}" ]; then
        new_file "$base/last-sdl3-summary.txt"
        cat -- "${summaries[0]}" > "$base/last-sdl3-summary.txt"
    else
        say "no SDL configure summary found in the chroot to keep"
    fi

    # The test runners' own summary lines, then all of them added up.
    echo
    say "summary of '$command' on ${commit:0:12} in Debian $release ($(elapsed) in all):"
    grep -E "tests passed|tests failed out of|Total Test time|^\[memcheck\].*(no memory error|FAILED)|^\[fuzz\]" "$log" || true
    read -r passed failed < <(awk '/tests passed, [0-9]+ tests failed out of/ {
             for (i = 1; i <= NF; i++) if ($i == "failed" && $(i+1) == "out") { failed += $(i-2); total += $(i+3) }
         }
         END { printf "%d %d\n", total - failed, failed }' "$log")
    new_file "$base/last-result"
    echo "$passed $failed $status $(( $(date +%s) - started ))" > "$base/last-result"
    echo "Debian $release ($suite): $passed passed, $failed failed, status $status, $(elapsed)"
    [ "$status" -eq 0 ] || fail "'$command' ended with status $status in the fresh Debian $release chroot (log: $log)"
    say "passed"
}

elapsed() { echo "$(( $(date +%s) - started )) s"; }

cleanup() {
    local status=$?
    # unshare holds SIGTERM and SIGINT back while its child runs: only SIGKILL ends it, and then
    # --kill-child ends the namespace.
    if [ -n "$inner" ]; then kill -KILL "$inner" 2>/dev/null; wait 2>/dev/null; fi
    if [ -n "${LUMEN_FRESH_KEEP:-}" ]; then
        touch "$root/.keep"
        say "kept $root (LUMEN_FRESH_KEEP); remove it with: rm -rf --one-file-system $(printf %q "$root")"
    else
        remove_chroot "$root" || status=1
    fi
    exit "$status"
}

[ "${BASH_SOURCE[0]}" != "$0" ] || main "$@"
