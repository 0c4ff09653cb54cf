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
# afterwards, and so is any that a killed run left behind. Each release keeps its own logs in
# $LUMEN_FRESH_ROOT/debian-<release>/ (default /var/tmp/lumen-fresh): the whole output in
# last.log, debootstrap's in debootstrap.log, SDL's configure summary from inside in
# last-sdl3-summary.txt, and the run's figures in last-result ("PASSED FAILED STATUS SECONDS",
# for .ci/run). CI=true is set inside: a test that cannot find what it needs fails.
# LUMEN_FRESH_KEEP=1 keeps the chroot afterwards (to look into a failure; remove it by hand).
set -euo pipefail
export PATH="/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"

say() { printf '[fresh] %s\n' "$*" >&2; }
fail() { say "FAILED: $*"; exit 1; }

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
top="${LUMEN_FRESH_ROOT:-/var/tmp/lumen-fresh}"
# Each release's logs in a folder of its own, so that one run's never overwrite the other's.
base="$top/debian-$release"
apt_archives="/var/cache/apt/archives"
started=$(date +%s)
elapsed() { echo "$(( $(date +%s) - started )) s"; }

[ -z "$(git -C "$repo" status --porcelain --untracked-files=no)" ] ||
    say "note: uncommitted changes are not tested; this runs commit ${commit:0:12}"

# Lines of this namespace's mount table at or below $1.
mounts_below() {
    awk -v d="$1" '$5 == d || index($5, d "/") == 1 { print $5 }' /proc/self/mountinfo
}

# Removes chroot $1 unless something is still mounted beneath it (then it says so and keeps it:
# deleting through a mount would delete the host's files).
remove_chroot() {
    local dir="$1" left
    left="$(mounts_below "$dir")"
    if [ -n "$left" ]; then
        say "not removing $dir: still mounted beneath it:"; printf '  %s\n' $left >&2
        return 1
    fi
    rm -rf --one-file-system "$dir"
}

# Chroots of runs whose process is gone (killed, or the machine stopped) are swept first.
mkdir -p "$top" "$base"
rm -f "$base/last-result"
for old in "$top"/run-*; do
    [ -d "$old" ] || continue
    [ ! -f "$old/.keep" ] || continue
    owner="$(cat "$old/.owner" 2>/dev/null || true)"
    if [ -n "$owner" ] && kill -0 "$owner" 2>/dev/null; then continue; fi
    say "removing $old, left by a run that did not finish"
    # A run killed outright leaves its namespace running: end whatever still has its root there.
    for proc in /proc/[0-9]*; do
        if [ "$(readlink "$proc/root" 2>/dev/null)" = "$old" ]; then kill -KILL "${proc#/proc/}" 2>/dev/null || true; fi
    done
    sleep 1
    remove_chroot "$old" || fail "a chroot of an earlier run is still in use: $old"
done

if ! command -v debootstrap >/dev/null; then
    say "installing debootstrap on this machine"
    { DEBIAN_FRONTEND=noninteractive apt-get update -q &&
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap; } \
        >"$top/debootstrap-install.log" 2>&1 ||
        { tail -n 20 "$top/debootstrap-install.log" >&2; fail "apt-get could not install debootstrap"; }
fi

mapfile -t archives < <("$repo/scripts/install-deps.sh" --print-archives)
mirror="${archives[0]:-}"
security="${archives[1]:-}"
[ -n "$mirror" ] || fail "no Debian archive named in this machine's apt configuration (/etc/apt)"

root="$(mktemp -d "$top/run-XXXXXX")"
chmod 755 "$root"   # it becomes /: users other than root (the tests' sway runs as nobody) must reach it
echo $$ > "$root/.owner"
inner=""
cleanup() {
    local status=$?
    # unshare holds SIGTERM and SIGINT back while its child runs: only SIGKILL ends it, and then
    # --kill-child ends the namespace.
    if [ -n "$inner" ]; then kill -KILL "$inner" 2>/dev/null; wait 2>/dev/null; fi
    if [ -n "${LUMEN_FRESH_KEEP:-}" ]; then
        touch "$root/.keep"
        say "kept $root (LUMEN_FRESH_KEEP); remove it with: rm -rf --one-file-system $root"
    else
        remove_chroot "$root" || status=1
    fi
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

say "debootstrap $suite (minbase, with git and make) from $mirror into $root"
mkdir -p "$apt_archives"
if ! debootstrap --variant=minbase --include=git,make --cache-dir="$apt_archives" \
        "$suite" "$root" "$mirror" >"$base/debootstrap.log" 2>&1; then
    tail -n 30 "$base/debootstrap.log" >&2
    fail "debootstrap did not make the chroot (log: $base/debootstrap.log)"
fi
echo $$ > "$root/.owner"   # debootstrap wrote the tree around it; keep the owner mark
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

# Inside a mount and PID namespace of the run's own: the mounts vanish with it, and every process
# still running when the command ends (a test's stray server) is ended by the kernel. The run is
# a background job so that a signal to this script is acted on at once: ending unshare ends the
# namespace's first process (--kill-child), and with it every process inside (see cleanup).
log="$base/last.log"
status=0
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

# The built prefix's copy (sdl3-<version>-<key>), not the work directory's.
cp "$root"/root/.cache/lumen/sdl3-[0-9]*/summary.txt "$base/last-sdl3-summary.txt" 2>/dev/null ||
    say "no SDL configure summary found in the chroot to keep"

# The test runners' own summary lines, then all of them added up.
echo
say "summary of '$command' on ${commit:0:12} in Debian $release ($(elapsed) in all):"
grep -E "tests passed|tests failed out of|Total Test time|^\[memcheck\].*(no memory error|FAILED)|^\[fuzz\]" "$log" || true
read -r passed failed < <(awk '/tests passed, [0-9]+ tests failed out of/ {
         for (i = 1; i <= NF; i++) if ($i == "failed" && $(i+1) == "out") { failed += $(i-2); total += $(i+3) }
     }
     END { printf "%d %d\n", total - failed, failed }' "$log")
echo "$passed $failed $status $(( $(date +%s) - started ))" > "$base/last-result"
echo "Debian $release ($suite): $passed passed, $failed failed, status $status, $(elapsed)"
[ "$status" -eq 0 ] || fail "'$command' ended with status $status in the fresh Debian $release chroot (log: $log)"
say "passed"
