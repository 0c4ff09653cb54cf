#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 or 13 machine, and nothing twice.
# One list serves both releases: where a package's name differs between them, the list names the
# package both have that follows the release (libclang-rt-dev is the runtime of each release's
# default clang: 14 on Debian 12, 19 on Debian 13).
#
#   scripts/install-deps.sh            apt packages, then SDL3 (built once into a per-user cache)
#                                      and the stb headers (unpacked once into the same cache)
#   scripts/install-deps.sh --print-prefix-path
#                                      prints CMAKE_PREFIX_PATH for the build: the SDL3 and stb
#                                      prefixes of the cache, as a CMake list (may be empty)
#   scripts/install-deps.sh --print-sdl3-prefix
#                                      prints the prefix CMake should search for SDL3 (may be empty)
#   scripts/install-deps.sh --print-archives
#                                      prints the Debian archive this machine's apt uses, then its
#                                      security archive (a line each; the second may be missing)
#   JOBS=N scripts/install-deps.sh     builds SDL3 with N jobs (default: one per core)
#   LUMEN_EXTRA_PACKAGES="..." scripts/install-deps.sh
#                                      also installs these apt packages (make bench's)
#   LUMEN_OPTIONAL_PACKAGES="..." scripts/install-deps.sh
#                                      also these, where this release's archive has them (some
#                                      of make bench's exist on Debian 13 only)
#
# SDL3 is not packaged for Debian 12, and Debian 12's stb_image (2.27) decodes a JPEG scan that
# names a Huffman table no DHT segment defined from whatever its memory held; 2.28 fixed that. On
# both releases we take Debian 13's (trixie's) own source packages, fetched by apt through a
# private configuration whose one deb-src line reuses the archive address this machine already
# trusts, so apt checks the downloads against the signed index, and build SDL with our options and
# patches. An SDL3 installed on the system (Debian 13 packages one) is never used in place of ours:
# its options are not ours. The cache is ~/.cache/lumen, or $LUMEN_CACHE_DIR when set. Its path
# may hold any character but ';', which would split it in CMake's list of prefixes (the script
# says so and stops).
#
# Sourced (`. scripts/install-deps.sh`), it only defines its functions: the tests call the cache's
# look-ups and its key through them.
set -euo pipefail

cache_root="${LUMEN_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/lumen}"
# Absolute, so that CMake, run elsewhere, finds the same prefixes (and a name starting with '-' is
# never taken for an option).
case "$cache_root" in /*) ;; *) cache_root="$PWD/$cache_root" ;; esac
sdl_series="3.2"
# The release whose source packages we take.
suite="trixie"
# The oldest stb_image we build with, and where the headers go (CMake looks for stb/stb_image.h
# under each prefix's include/).
stb_image_min="2.30"
stb_headers=(stb_image.h stb_truetype.h stb_image_write.h)
# How SDL3 is built. Every option that SDL would otherwise set from what the machine happens to
# have installed is given here, ON or OFF, so the library is the same on every machine: SDL turns
# D-Bus, IBus, udev and the rest on by itself wherever their headers are found, and a window built
# that way connects to the session bus (or starts one) inside SDL_Init. After configuring, SDL's
# own summary must equal sdl3/summary.txt line for line (SDL quietly drops an option it was asked
# for when a header is missing), or the build stops.
#   on:  the X11 and Wayland back ends with every extra SDL 3.2 has for them, client-side
#        decorations, OpenGL and OpenGL ES (the renderers SDL's default choice can take, so a
#        launcher starting the window directly gets what SDL would choose), and the dummy video
#        driver, which SDL takes only when SDL_VIDEO_DRIVER=dummy names it: it lets a launcher's
#        own tests run the real window on a machine with no display at all, and needs no package.
#   off: every subsystem the window never starts (sound, camera, game controllers, haptics,
#        sensors, battery state, file dialogs, the GPU API and Vulkan); D-Bus, IBus and fcitx (the
#        window takes no text input, and it speaks D-Bus only through a connection of its own);
#        udev, io_uring and libusb (input hot-plugging, asynchronous files, joysticks); KMS/DRM (a
#        start-up window belongs on a desktop: on a text console it would take the whole screen
#        and its input); and the offscreen driver (nothing uses it; dummy covers the headless case).
# SDL 3.2.10 cannot be linked without its joystick core and HIDAPI, which stay, never started.
# The cache key covers these options, the patches in sdl3/ and the expected summary.
sdl_options=(
    # subsystems
    -DSDL_VIDEO=ON -DSDL_RENDER=ON -DSDL_JOYSTICK=ON -DSDL_HIDAPI=ON
    -DSDL_AUDIO=OFF -DSDL_GPU=OFF -DSDL_CAMERA=OFF -DSDL_HAPTIC=OFF -DSDL_POWER=OFF -DSDL_SENSOR=OFF
    -DSDL_DIALOG=OFF
    # video back ends
    -DSDL_X11=ON -DSDL_X11_SHARED=ON -DSDL_X11_XCURSOR=ON -DSDL_X11_XDBE=ON -DSDL_X11_XINPUT=ON
    -DSDL_X11_XFIXES=ON -DSDL_X11_XRANDR=ON -DSDL_X11_XSCRNSAVER=ON -DSDL_X11_XSHAPE=ON
    -DSDL_X11_XSYNC=ON
    -DSDL_WAYLAND=ON -DSDL_WAYLAND_SHARED=ON -DSDL_WAYLAND_LIBDECOR=ON -DSDL_WAYLAND_LIBDECOR_SHARED=ON
    -DSDL_DUMMYVIDEO=ON -DSDL_OFFSCREEN=OFF -DSDL_KMSDRM=OFF -DSDL_OPENVR=OFF
    -DSDL_RPI=OFF -DSDL_ROCKCHIP=OFF -DSDL_VIVANTE=OFF
    # renderers and graphics APIs
    -DSDL_OPENGL=ON -DSDL_OPENGLES=ON -DSDL_VULKAN=OFF -DSDL_RENDER_VULKAN=OFF -DSDL_RENDER_GPU=OFF
    # desktop services and system libraries found by probing
    -DSDL_DBUS=OFF -DSDL_IBUS=OFF -DSDL_LIBUDEV=OFF -DSDL_LIBURING=OFF
    -DSDL_HIDAPI_LIBUSB=OFF -DSDL_HIDAPI_JOYSTICK=OFF -DSDL_VIRTUAL_JOYSTICK=ON
    -DSDL_SYSTEM_ICONV=ON -DSDL_LIBICONV=OFF -DSDL_DEPS_SHARED=ON
    # sound back ends (the subsystem is off; each is still probed on its own)
    -DSDL_ALSA=OFF -DSDL_JACK=OFF -DSDL_PIPEWIRE=OFF -DSDL_PULSEAUDIO=OFF -DSDL_SNDIO=OFF -DSDL_OSS=OFF
    -DSDL_DISKAUDIO=OFF -DSDL_DUMMYAUDIO=OFF -DSDL_DUMMYCAMERA=OFF
)
sdl_files_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/sdl3"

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
    # apt-get source unpacks with dpkg-source; patch applies our fixes to SDL (sdl3/*.patch)
    dpkg-dev xz-utils patch
    # pixels, fonts and tests
    fonts-noto-core libgtest-dev libgmock-dev xvfb xauth
    # xrdb: the HiDPI window tests declare a desktop scale through the server's resources
    x11-xserver-utils
    # man -l reads the installed manual pages in the install test; python3 runs the
    # documentation's snippets there (and the fixture generators)
    man-db python3
    # SDL3's X11, Wayland and OpenGL back ends with every option sdl_options keeps on (headers
    # are only looked for at SDL's configure time)
    libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxfixes-dev libxi-dev libxss-dev
    libxtst-dev libxkbcommon-dev libwayland-dev wayland-protocols libdecor-0-dev
    libegl-dev libgl-dev libgles-dev
    # headless Wayland compositors for the Wayland window tests, and libdecor's title bar plugin
    weston sway grim libdecor-0-plugin-1-cairo
    # GNOME's compositor, headless, for the same tests (tests/support/wayland_mutter.hpp): a private
    # dbus-daemon is its session bus, and libdbus types the close shortcut through its remote desktop
    mutter dbus-daemon libdbus-1-dev
    # Mesa's software GL and EGL drivers (what the window renders with under Xvfb and the
    # headless compositors; the sanitizer tests preload them)
    libgl1-mesa-dri libegl-mesa0
    # the memcheck session and the fuzzers (libFuzzer comes with clang's runtime)
    valgrind clang libclang-rt-dev
    # sd-bus, through which the window serves screen readers (AT-SPI2 over D-Bus)
    libsystemd-dev
    # the accessibility tests' private session bus (dbus-daemon), and dbus-send, with which they
    # switch accessibility on as a screen reader does
    dbus-daemon dbus-bin
    # the accessibility stack a screen reader uses: at-spi-bus-launcher, the accessibility bus's
    # configuration and the registry, all started by D-Bus activation
    at-spi2-core
    # the tests' screen-reader client (tests/window/accessibility_client.py), run with Debian's python3
    python3-pyatspi
)
read -r -a extra_packages <<< "${LUMEN_EXTRA_PACKAGES:-}"
packages+=("${extra_packages[@]}")
read -r -a optional_packages <<< "${LUMEN_OPTIONAL_PACKAGES:-}"

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }
# The optional packages not installed yet that apt's package lists know.
known_optional() {
    local p
    for p in "${optional_packages[@]}"; do
        installed "$p" || ! apt-cache show "$p" >/dev/null 2>&1 || echo "$p"
    done
}

install_packages() {
    local missing=() optional=()
    for p in "${packages[@]}"; do
        installed "$p" || missing+=("$p")
    done
    mapfile -t optional < <(known_optional)
    [ ${#missing[@]} -eq 0 ] && [ ${#optional[@]} -eq 0 ] && return 0
    # Another apt at work (a second checkout's make, the desktop's updater) holds apt's locks for
    # a while: wait for it, as a person would, rather than fail.
    local wait_for_lock=(-o DPkg::Lock::Timeout=600)
    as_root env DEBIAN_FRONTEND=noninteractive apt-get "${wait_for_lock[@]}" update -q >&2 ||
        { log "apt-get update failed: the package lists could not be fetched"; exit 1; }
    # Asked again with fresh lists: before the first update (a new machine) apt knows nothing.
    mapfile -t optional < <(known_optional)
    missing+=("${optional[@]}")
    [ ${#missing[@]} -eq 0 ] && return 0
    log "installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get "${wait_for_lock[@]}" install -y -q --no-install-recommends "${missing[@]}" >&2 ||
        { log "apt-get install failed for: ${missing[*]}"; exit 1; }
}

# What a cached SDL3 build must have been made from: the options, then each patch and the
# expected summary by content. Its digest names the prefix; its .complete marker holds it whole.
sdl_build_key() {
    printf '%s\n' "${sdl_options[*]}"
    (
        cd "$sdl_files_dir"
        local patches=() p
        for p in *.patch; do [ ! -f "$p" ] || patches+=("$p"); done
        sha256sum summary.txt "${patches[@]}"
    )
}

# The name of the prefix SDL $1 (an upstream version) is built into from today's key.
sdl_prefix_name() {
    printf 'sdl3-%s-%s\n' "$1" "$(sdl_build_key | sha256sum | cut -c1-8)"
}

# The entries of the cache matching the name pattern $1, newest version first, one a line (the
# glob, not ls: a cache path with spaces or glob characters in it is matched as it is). A path
# holding a newline would be taken for two; no home directory has one.
cached_entries() {
    local entries=() e
    for e in "$cache_root"/$1; do [ ! -d "$e" ] || entries+=("$e"); done
    [ ${#entries[@]} -eq 0 ] || printf '%s\n' "${entries[@]}" | sort -rV
}

# The prefix built by an earlier run from today's key, newest SDL first.
cached_sdl_prefix() {
    local d key; key="$(sdl_build_key)"
    while IFS= read -r d; do
        [ -f "$d/.complete" ] && [ "$(cat "$d/.complete")" = "$key" ] && { printf '%s\n' "$d"; return 0; }
    done < <(cached_entries "sdl3-$sdl_series.*")
    return 1
}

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

debian_security_address() {
    archive_address | grep -E -- '/debian-security/?$' | head -n 1 || true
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
    while IFS= read -r d; do
        [ -f "$d/.complete" ] && stb_headers_fit "$d/include" && { printf '%s\n' "$d"; return 0; }
    done < <(cached_entries "stb-*")
    return 1
}

# CMake splits CMAKE_PREFIX_PATH at every ';', and a path cannot escape one there: a cache whose
# path holds one could never be found by the build.
refuse_unusable_cache() {
    case "$cache_root" in
        *\;*) log "the cache path '$cache_root' holds a ';', which CMake takes as the separator of its list of prefixes: set LUMEN_CACHE_DIR to a path without one"
              exit 1 ;;
    esac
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

# The part of SDL's configure log that says what it found and built: from "Subsystems:" to the
# static library line, without CMake's "-- " prefix and trailing blanks.
sdl_summary() {
    sed -n 's/^-- //; /^Subsystems:/,/^ *Build Static Library:/p' "$1" | sed 's/[[:space:]]*$//'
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
    # The key's digest in the name: a build from another key (an older one of ours) stays where it
    # is for the build trees that still use it.
    local prefix; prefix="$cache_root/$(sdl_prefix_name "$upstream")"
    local srcdir; srcdir="$(fetch_source libsdl3 "$version" "$work/src")"
    local patch
    for patch in "$sdl_files_dir"/*.patch; do
        [ -f "$patch" ] || continue
        log "patching SDL3: $(basename "$patch")"
        patch -d "$srcdir" -p1 --forward --quiet < "$patch" \
            || { log "the patch $patch does not apply to SDL3 $version"; exit 1; }
    done
    log "building SDL3 $upstream into $prefix (a few minutes on 2 cores)"
    rm -rf "$work/build" "$prefix"
    cmake -S "$srcdir" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_INSTALL_LIBDIR=lib \
        -DSDL_SHARED=ON -DSDL_STATIC=OFF -DSDL_TESTS=OFF -DSDL_TEST_LIBRARY=OFF -DSDL_EXAMPLES=OFF \
        "${sdl_options[@]}" -DSDL_RPATH=OFF >"$work/configure.log" 2>&1 \
        || { tail -n 30 "$work/configure.log" >&2; log "SDL3 configure failed (log: $work/configure.log)"; exit 1; }
    sdl_summary "$work/configure.log" > "$work/summary.txt"
    if ! diff -u "$sdl_files_dir/summary.txt" "$work/summary.txt" > "$work/summary.diff"; then
        cat "$work/summary.diff" >&2
        log "SDL3 was not configured as pinned: its summary differs from scripts/sdl3/summary.txt"
        log "(above, - is the pinned line and + what SDL found; a package that an ON option needs"
        log "is missing from this script, or an option SDL decides by itself is not pinned yet)"
        exit 1
    fi
    # Ninja prints [n/total] per step: every 25th is the progress; the rest goes to the log.
    if ! cmake --build "$work/build" -j"${JOBS:-$(nproc)}" 2>&1 | tee "$work/build.log" |
            awk '/^\[[0-9]+\/[0-9]+\]/{ if (++n % 25 == 0) { print "[deps] SDL3 " $1; fflush() } }' >&2; then
        grep -E -B2 -A8 'error|FAILED' "$work/build.log" | tail -n 40 >&2
        log "SDL3 build failed (log: $work/build.log)"; exit 1
    fi
    cmake --install "$work/build" >/dev/null
    cp "$work/configure.log" "$work/summary.txt" "$prefix/"
    sdl_build_key > "$prefix/.complete"
    rm -rf "$work/build" "$work/src"
    log "SDL3 $upstream ready (configured as pinned: $prefix/summary.txt)"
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
        --print-archives)
            # For scripts/fresh-debian.sh: the Debian archive, then the security archive (may be empty).
            debian_archive_address; debian_security_address
            return 0 ;;
    esac
    refuse_unusable_cache
    case "${1:-}" in
        --print-sdl3-prefix)
            cached_sdl_prefix || true
            return 0 ;;
        --print-prefix-path)
            local prefixes=() p
            p="$(cached_sdl_prefix)" && prefixes+=("$p") || true
            system_has_stb || { p="$(cached_stb_prefix)" && prefixes+=("$p"); } || true
            (IFS=';'; printf '%s\n' "${prefixes[*]}")
            return 0 ;;
    esac
    install_packages
    cached_sdl_prefix >/dev/null || build_sdl3
    system_has_stb || cached_stb_prefix >/dev/null || fetch_stb
}

[ "${BASH_SOURCE[0]}" != "$0" ] || main "$@"
