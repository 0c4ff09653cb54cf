#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine, and nothing twice.
#
#   scripts/install-deps.sh            apt packages, then SDL3 (built once into a per-user cache)
#   scripts/install-deps.sh --print-sdl3-prefix
#                                      prints the prefix CMake should search for SDL3 (may be empty)
#
# SDL3 is not packaged for Debian 12. We take Debian's own source package from the next release,
# fetched by apt through a private configuration whose one deb-src line reuses the archive address
# this machine already trusts, so apt checks the download against the signed index.
set -euo pipefail

cache_root="${LUMEN_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/lumen}"
sdl_series="3.2"
sdl_suite="trixie"

log() { printf '[deps] %s\n' "$*" >&2; }

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"
    elif command -v sudo >/dev/null 2>&1; then sudo "$@"
    else log "need root for: $*  (install sudo or run as root)"; exit 1
    fi
}

packages=(
    # toolchain
    g++ cmake ninja-build pkg-config make
    # apt-get source unpacks with dpkg-source
    dpkg-dev xz-utils
    # pixels, fonts and tests
    libstb-dev fonts-noto-core libgtest-dev libgmock-dev xvfb xauth
    # SDL3's X11, Wayland and OpenGL back ends (headers are only looked for at SDL's configure time)
    libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxfixes-dev libxi-dev libxss-dev
    libxtst-dev libxkbcommon-dev libwayland-dev wayland-protocols libdecor-0-dev
    libegl-dev libgl-dev libgles-dev libdrm-dev libgbm-dev
    # headless Wayland compositors for the Wayland window tests, and libdecor's title bar plugin
    weston sway grim libdecor-0-plugin-1-cairo
    # Mesa's software GL and EGL drivers (what the window renders with under Xvfb and the
    # headless compositors; the sanitizer tests preload them)
    libgl1-mesa-dri libegl-mesa0
    # the memcheck session and the fuzzers (libFuzzer comes with clang's runtime)
    valgrind clang libclang-rt-14-dev
)
packages+=(${LUMEN_EXTRA_PACKAGES:-})

install_packages() {
    local missing=()
    for p in "${packages[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    log "installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q >&2
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
}

# A prefix already built by an earlier run, newest first.
cached_sdl_prefix() {
    local d
    for d in $(ls -d "$cache_root"/sdl3-"$sdl_series".* 2>/dev/null | sort -rV); do
        [ -f "$d/.complete" ] && { echo "$d"; return 0; }
    done
    return 1
}

system_has_sdl3() { pkg-config --atleast-version="$sdl_series" sdl3 2>/dev/null; }

# The first plain Debian archive address in the machine's own apt configuration (one-line or
# deb822 format), skipping the security archive.
archive_address() {
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -r "$f" ] && awk '$1=="deb"{for(i=2;i<=NF;i++) if($i ~ /^[a-z]+:\/\//){print $i; break}}' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -r "$f" ] && awk 'tolower($1)=="uris:"{for(i=2;i<=NF;i++) print $i}' "$f"
    done
    return 0
}

debian_archive_address() {
    archive_address | grep -v -- '-security' | grep -E '/debian/?$' | head -n 1 || true
}

build_sdl3() {
    local work="$cache_root/sdl3-work"
    local uri; uri="$(debian_archive_address)"
    [ -n "$uri" ] || { log "no Debian archive address found in /etc/apt; cannot fetch SDL3's source"; exit 1; }
    mkdir -p "$work/etc" "$work/lists/partial" "$work/cache/archives/partial" "$work/src"
    printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s main\n' \
        "$uri" "$sdl_suite" > "$work/etc/sources.list"
    local apt_opts=(
        -o "Dir::Etc::SourceList=$work/etc/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
        -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache"
        -o "APT::Sandbox::User=$(id -un)"
    )
    log "fetching the index of Debian $sdl_suite's sources (private apt configuration)"
    apt-get "${apt_opts[@]}" -q update >"$work/fetch.log" 2>&1 \
        || { cat "$work/fetch.log" >&2; log "apt-get update failed"; exit 1; }
    local version
    version="$(apt-cache "${apt_opts[@]}" showsrc libsdl3 | awk '/^Version:/{print $2}' | sort -V | tail -n 1)"
    case "$version" in
        "$sdl_series".*) ;;
        *) log "Debian $sdl_suite offers libsdl3 '$version', not $sdl_series.x"; exit 1 ;;
    esac
    local upstream="${version%%+*}"; upstream="${upstream%%-*}"
    local prefix="$cache_root/sdl3-$upstream"
    log "downloading libsdl3 $version (verified against the signed index)"
    rm -rf "$work/src" && mkdir -p "$work/src"
    (cd "$work/src" && apt-get "${apt_opts[@]}" -q source "libsdl3=$version") >>"$work/fetch.log" 2>&1 \
        || { cat "$work/fetch.log" >&2; log "apt-get source failed"; exit 1; }
    local srcdir; srcdir="$(find "$work/src" -maxdepth 1 -mindepth 1 -type d -name 'libsdl3-*' | head -n 1)"
    log "building SDL3 $upstream into $prefix (a few minutes on 2 cores)"
    rm -rf "$work/build" "$prefix"
    cmake -S "$srcdir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
        -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TESTS=OFF -DSDL_TEST_LIBRARY=OFF -DSDL_EXAMPLES=OFF \
        -DSDL_X11=ON -DSDL_WAYLAND=ON -DSDL_WAYLAND_LIBDECOR=ON -DSDL_OPENGL=ON -DSDL_OPENGLES=ON \
        -DSDL_AUDIO=OFF -DSDL_CAMERA=OFF -DSDL_DIALOG=OFF -DSDL_VULKAN=OFF -DSDL_GPU=OFF \
        -DSDL_RPATH=OFF >"$work/configure.log" 2>&1 \
        || { tail -n 30 "$work/configure.log" >&2; log "SDL3 configure failed (log: $work/configure.log)"; exit 1; }
    # Ninja prints [n/total] per step: every 25th is the progress; the rest goes to the log.
    if ! cmake --build "$work/build" -j"$(nproc)" 2>&1 | tee "$work/build.log" |
            awk '/^\[[0-9]+\/[0-9]+\]/{ if (++n % 25 == 0) { print "[deps] SDL3 " $1; fflush() } }' >&2; then
        grep -E -B2 -A8 'error|FAILED' "$work/build.log" | tail -n 40 >&2
        log "SDL3 build failed (log: $work/build.log)"; exit 1
    fi
    cmake --install "$work/build" >/dev/null
    touch "$prefix/.complete"
    rm -rf "$work/build" "$work/src"
    log "SDL3 $upstream ready"
}

main() {
    if [ "${1:-}" = "--print-sdl3-prefix" ]; then
        system_has_sdl3 || cached_sdl_prefix || true
        return 0
    fi
    install_packages
    if system_has_sdl3; then return 0; fi
    cached_sdl_prefix >/dev/null && return 0
    build_sdl3
}

main "$@"
