#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine, and nothing twice.
#
#   scripts/install-deps.sh            apt packages, then SDL3 (built once into a per-user cache)
#                                      and the stb headers (unpacked once into the same cache)
#   scripts/install-deps.sh --print-prefix-path
#                                      prints CMAKE_PREFIX_PATH for the build: the SDL3 and stb
#                                      prefixes of the cache, as a CMake list (may be empty)
#   scripts/install-deps.sh --print-sdl3-prefix
#                                      prints the prefix CMake should search for SDL3 (may be empty)
#   JOBS=N scripts/install-deps.sh     builds SDL3 with N jobs (default: one per core)
#
# SDL3 is not packaged for Debian 12, and Debian 12's stb_image (2.27) decodes a JPEG scan that
# names a Huffman table no DHT segment defined from whatever its memory held; 2.28 fixed that. We
# take Debian's own source packages from the next release, fetched by apt through a private
# configuration whose one deb-src line reuses the archive address this machine already trusts, so
# apt checks the downloads against the signed index. The cache is ~/.cache/lumen, or
# $LUMEN_CACHE_DIR when set.
set -euo pipefail

cache_root="${LUMEN_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/lumen}"
sdl_series="3.2"
# The release whose source packages we take.
suite="trixie"
# The oldest stb_image we build with, and where the headers go (CMake looks for stb/stb_image.h
# under each prefix's include/).
stb_image_min="2.30"
stb_headers=(stb_image.h stb_truetype.h stb_image_write.h)
# How SDL3 is built: every video back end and every renderer that SDL's default choice can take
# (so that a launcher starting the window directly gets what SDL would choose), and none of the
# subsystems the window never starts (sound, camera, game-controller drivers, haptics, sensors,
# battery state, file dialogs): a smaller library to load at every start. (SDL 3.2.10 cannot be
# linked without its joystick core and HIDAPI, which stay, never started.) A cached build made
# with other options is not reused.
sdl_options=(
    -DSDL_X11=ON -DSDL_WAYLAND=ON -DSDL_WAYLAND_LIBDECOR=ON -DSDL_OPENGL=ON -DSDL_OPENGLES=ON
    -DSDL_AUDIO=OFF -DSDL_CAMERA=OFF -DSDL_DIALOG=OFF -DSDL_VULKAN=OFF -DSDL_GPU=OFF
    -DSDL_HIDAPI_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_SENSOR=OFF -DSDL_POWER=OFF
)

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
    fonts-noto-core libgtest-dev libgmock-dev xvfb xauth
    # xrdb: the HiDPI window tests declare a desktop scale through the server's resources
    x11-xserver-utils
    # man -l reads the installed manual pages in the install test
    man-db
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

# A prefix already built by an earlier run with today's options, newest first. Its .complete
# marker holds the options it was built with.
cached_sdl_prefix() {
    local d
    for d in $(ls -d "$cache_root"/sdl3-"$sdl_series".* 2>/dev/null | sort -rV); do
        [ -f "$d/.complete" ] && [ "$(cat "$d/.complete")" = "${sdl_options[*]}" ] && { echo "$d"; return 0; }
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

# The version in an stb header's first line ("stb_image - v2.30 - ..."), or nothing.
stb_header_version() {
    head -n 1 "$1" 2>/dev/null | sed -n 's/.* - v\([0-9][0-9.]*\) .*/\1/p'
}

# True when directory $1 holds all three headers in stb/ and its stb_image is new enough.
stb_headers_fit() {
    local h version
    for h in "${stb_headers[@]}"; do [ -f "$1/stb/$h" ] || return 1; done
    version="$(stb_header_version "$1/stb/stb_image.h")"
    [ -n "$version" ] && [ "$(printf '%s\n%s\n' "$stb_image_min" "$version" | sort -V | head -n 1)" = "$stb_image_min" ]
}

system_has_stb() { stb_headers_fit /usr/include; }

cached_stb_prefix() {
    local d
    for d in $(ls -d "$cache_root"/stb-* 2>/dev/null | sort -rV); do
        [ -f "$d/.complete" ] && stb_headers_fit "$d/include" && { echo "$d"; return 0; }
    done
    return 1
}

# The private apt configuration: one deb-src line for $suite, its own lists and cache under the
# per-user cache. Fetches the signed index once per run.
apt_work="$cache_root/apt-$suite"
apt_opts=(
    -o "Dir::Etc::SourceList=$apt_work/etc/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
    -o "Dir::State::Lists=$apt_work/lists" -o "Dir::Cache=$apt_work/cache"
    -o "APT::Sandbox::User=$(id -un)"
)
apt_index_ready=""

fetch_source_index() {
    [ -n "$apt_index_ready" ] && return 0
    local uri; uri="$(debian_archive_address)"
    [ -n "$uri" ] || { log "no Debian archive address found in /etc/apt; cannot fetch source packages"; exit 1; }
    mkdir -p "$apt_work/etc" "$apt_work/lists/partial" "$apt_work/cache/archives/partial"
    printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s main\n' \
        "$uri" "$suite" > "$apt_work/etc/sources.list"
    log "fetching the index of Debian $suite's sources (private apt configuration)"
    apt-get "${apt_opts[@]}" -q update >"$apt_work/fetch.log" 2>&1 \
        || { cat "$apt_work/fetch.log" >&2; log "apt-get update failed"; exit 1; }
    apt_index_ready=1
}

# The newest version of source package $1 in the index.
source_version() {
    apt-cache "${apt_opts[@]}" showsrc "$1" | awk '/^Version:/{print $2}' | sort -V | tail -n 1
}

# Downloads source package $1 at version $2 (checked against the signed index) and unpacks it,
# patches applied, into a fresh directory $3; prints the unpacked tree.
fetch_source() {
    local package="$1" version="$2" dest="$3"
    log "downloading $package $version (verified against the signed index)"
    rm -rf "$dest" && mkdir -p "$dest"
    (cd "$dest" && apt-get "${apt_opts[@]}" -q source "$package=$version") >>"$apt_work/fetch.log" 2>&1 \
        || { cat "$apt_work/fetch.log" >&2; log "apt-get source $package failed"; exit 1; }
    find "$dest" -maxdepth 1 -mindepth 1 -type d -name "$package-*" | head -n 1
}

build_sdl3() {
    fetch_source_index
    local work="$cache_root/sdl3-work"
    local version; version="$(source_version libsdl3)"
    case "$version" in
        "$sdl_series".*) ;;
        *) log "Debian $suite offers libsdl3 '$version', not $sdl_series.x"; exit 1 ;;
    esac
    local upstream="${version%%+*}"; upstream="${upstream%%-*}"
    # The options' digest in the name: a build with other options (an older one of ours) stays
    # where it is for the build trees that still use it.
    local digest; digest="$(printf '%s' "${sdl_options[*]}" | sha256sum | cut -c1-8)"
    local prefix="$cache_root/sdl3-$upstream-$digest"
    local srcdir; srcdir="$(fetch_source libsdl3 "$version" "$work/src")"
    log "building SDL3 $upstream into $prefix (a few minutes on 2 cores)"
    rm -rf "$work/build" "$prefix"
    cmake -S "$srcdir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
        -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TESTS=OFF -DSDL_TEST_LIBRARY=OFF -DSDL_EXAMPLES=OFF \
        "${sdl_options[@]}" -DSDL_RPATH=OFF >"$work/configure.log" 2>&1 \
        || { tail -n 30 "$work/configure.log" >&2; log "SDL3 configure failed (log: $work/configure.log)"; exit 1; }
    # Ninja prints [n/total] per step: every 25th is the progress; the rest goes to the log.
    if ! cmake --build "$work/build" -j"${JOBS:-$(nproc)}" 2>&1 | tee "$work/build.log" |
            awk '/^\[[0-9]+\/[0-9]+\]/{ if (++n % 25 == 0) { print "[deps] SDL3 " $1; fflush() } }' >&2; then
        grep -E -B2 -A8 'error|FAILED' "$work/build.log" | tail -n 40 >&2
        log "SDL3 build failed (log: $work/build.log)"; exit 1
    fi
    cmake --install "$work/build" >/dev/null
    printf '%s' "${sdl_options[*]}" > "$prefix/.complete"
    rm -rf "$work/build" "$work/src"
    log "SDL3 $upstream ready"
}

# stb is header-only: the three headers we use are copied out of Debian's source package (with
# Debian's patches applied) into $cache_root/stb-<version>/include/stb/.
fetch_stb() {
    fetch_source_index
    local version; version="$(source_version libstb)"
    [ -n "$version" ] || { log "Debian $suite offers no libstb source package"; exit 1; }
    local upstream="${version%%+*}"
    local prefix="$cache_root/stb-$upstream"
    local work="$cache_root/stb-work"
    local srcdir; srcdir="$(fetch_source libstb "$version" "$work/src")"
    rm -rf "$prefix" && mkdir -p "$prefix/include/stb"
    local h
    for h in "${stb_headers[@]}"; do cp "$srcdir/$h" "$prefix/include/stb/$h"; done
    rm -rf "$work"
    if ! stb_headers_fit "$prefix/include"; then
        log "libstb $version has stb_image $(stb_header_version "$prefix/include/stb/stb_image.h"), older than $stb_image_min"
        exit 1
    fi
    touch "$prefix/.complete"
    log "stb headers ready in $prefix (stb_image $(stb_header_version "$prefix/include/stb/stb_image.h"), stb_truetype $(stb_header_version "$prefix/include/stb/stb_truetype.h"), stb_image_write $(stb_header_version "$prefix/include/stb/stb_image_write.h"))"
}

main() {
    case "${1:-}" in
        --print-sdl3-prefix)
            system_has_sdl3 || cached_sdl_prefix || true
            return 0 ;;
        --print-prefix-path)
            local prefixes=() p
            system_has_sdl3 || { p="$(cached_sdl_prefix)" && prefixes+=("$p"); } || true
            system_has_stb || { p="$(cached_stb_prefix)" && prefixes+=("$p"); } || true
            (IFS=';'; echo "${prefixes[*]}")
            return 0 ;;
    esac
    install_packages
    system_has_sdl3 || cached_sdl_prefix >/dev/null || build_sdl3
    system_has_stb || cached_stb_prefix >/dev/null || fetch_stb
}

main "$@"
