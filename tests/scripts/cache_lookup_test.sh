#!/usr/bin/env bash
# scripts/install-deps.sh finds the SDL3 prefix and stb headers an earlier run left in its cache
# when the cache's path holds spaces and the other characters a home directory may hold, and the
# CMAKE_PREFIX_PATH it prints (through the Makefile's rule, as `make build` takes it) leads CMake
# to them; a cache path holding a ';', which CMake would split, is refused with a message saying
# so. The cache is filled by hand (nothing is built or downloaded): prefixes named and keyed by the
# script's own functions, beside ones an earlier run must not be mistaken for.
#   cache_lookup_test.sh SOURCE_DIR CMAKE
set -euo pipefail
source_dir="$1"
cmake_command="$2"
deps="$source_dir/scripts/install-deps.sh"

work="$(mktemp -d "${TMPDIR:-/tmp}/lumen-cache-lookup-XXXXXX")"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# What the script itself names and keys a finished SDL build with.
key="$(. "$deps" && sdl_build_key)"
sdl_name() { (. "$deps" && sdl_prefix_name "$1"); }
system_stb=no
(. "$deps" && system_has_stb) && system_stb=yes

# A finished SDL prefix: the key in .complete, and a package configuration CMake can find.
sdl_prefix() {
    mkdir -p "$1/lib/cmake/SDL3"
    printf '%s\n' "$2" > "$1/.complete"
    echo 'set(SDL3_FOUND TRUE)' > "$1/lib/cmake/SDL3/SDL3Config.cmake"
}
stb_prefix() {
    mkdir -p "$1/include/stb"
    echo "/* stb_image - v$2 - public domain image loader */" > "$1/include/stb/stb_image.h"
    echo "/* stb_truetype.h - v1.26 - public domain */" > "$1/include/stb/stb_truetype.h"
    echo "/* stb_image_write - v1.16 - public domain */" > "$1/include/stb/stb_image_write.h"
    [ "$3" = incomplete ] || touch "$1/.complete"
}
# The cache an earlier run left: the newest complete build of today's key (3.2.10) must be taken,
# not an older one of the same key, one built from another key, or one that never finished; the
# newest complete stb headers new enough.
fill_cache() {
    local cache="$1"
    sdl_prefix "$cache/$(sdl_name 3.2.8)" "$key"
    sdl_prefix "$cache/$(sdl_name 3.2.10)" "$key"
    sdl_prefix "$cache/sdl3-3.2.12-00000000" "options of another build"
    sdl_prefix "$cache/$(sdl_name 3.2.14)" "$key"; rm "$cache/$(sdl_name 3.2.14)/.complete"
    stb_prefix "$cache/stb-2.27" 2.27 complete
    stb_prefix "$cache/stb-2.30" 2.30 complete
    stb_prefix "$cache/stb-2.31" 2.31 incomplete
}

# A project that takes the printed path as `make build` gives it to CMake, and says what it found.
mkdir -p "$work/project"
cat > "$work/project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(lookup NONE)
find_package(SDL3 CONFIG REQUIRED)
find_path(STB_DIR stb/stb_image.h NO_CMAKE_ENVIRONMENT_PATH NO_SYSTEM_ENVIRONMENT_PATH NO_CMAKE_SYSTEM_PATH)
file(WRITE "${CMAKE_BINARY_DIR}/found.txt" "${SDL3_DIR}\n${STB_DIR}\n")
CMAKE

# Runs the Makefile's rule for a build directory's .prefix-path with environment $@ (a clean one:
# only PATH and what the case sets), and prints the file it wrote.
make_prefix_path() {
    local build="$work/build"
    rm -rf "$build"
    env -i PATH="$PATH" "$@" make -s -C "$source_dir" "$build/.prefix-path" >/dev/null 2>"$work/make.err" || return 1
    cat "$build/.prefix-path"
}

# name | the cache the environment leads to | whether through make too | the environment
# (NAME=VALUE words). The script runs in $work (a relative cache path is taken from there; make
# runs in the source directory).
check_case() {
    local name="$1" cache="$2" through_make="$3"; shift 3
    rm -rf "$work/home"
    mkdir -p "$cache"
    fill_cache "$cache"
    local want_sdl="$cache/$(sdl_name 3.2.10)" want="" got
    want="$want_sdl"
    [ "$system_stb" = yes ] || want="$want;$cache/stb-2.30"

    got="$(cd "$work" && env -i PATH="$PATH" "$@" "$deps" --print-sdl3-prefix)" || fail "$name: --print-sdl3-prefix failed"
    [ "$got" = "$want_sdl" ] || fail "$name: --print-sdl3-prefix printed '$got', not '$want_sdl'"
    got="$(cd "$work" && env -i PATH="$PATH" "$@" "$deps" --print-prefix-path)" || fail "$name: --print-prefix-path failed"
    [ "$got" = "$want" ] || fail "$name: --print-prefix-path printed '$got', not '$want'"

    if [ "$through_make" = no ]; then
        :
    elif got="$(make_prefix_path "$@")"; then
        [ "$got" = "$want" ] || fail "$name: the Makefile wrote '$got' as the prefix path, not '$want'"
        rm -rf "$work/project-build"
        if "$cmake_command" -S "$work/project" -B "$work/project-build" -DCMAKE_PREFIX_PATH="$got" >"$work/cmake.log" 2>&1; then
            local found; found="$(cat "$work/project-build/found.txt")"
            local want_found="$want_sdl/lib/cmake/SDL3"$'\n'
            if [ "$system_stb" = yes ]; then want_found+="$(sed -n 2p "$work/project-build/found.txt")"
            else want_found+="$cache/stb-2.30/include"; fi
            [ "$found" = "$want_found" ] || fail "$name: CMake found '$found', not '$want_found'"
        else
            cat "$work/cmake.log" >&2; fail "$name: CMake did not find SDL3 through '$got'"
        fi
    else
        cat "$work/make.err" >&2; fail "$name: the Makefile's prefix-path rule failed"
    fi
    rm -rf "$cache"
}

odd="$work/Zoë (home) & \$HOME \`id\` 'single' \"double\" *?[ab] tab	here"
check_case "LUMEN_CACHE_DIR with a space" "$work/Jane Doe/cache" yes LUMEN_CACHE_DIR="$work/Jane Doe/cache"
check_case "HOME with a space" "$work/home/Jane Doe/.cache/lumen" yes HOME="$work/home/Jane Doe"
check_case "XDG_CACHE_HOME with a space" "$work/home/x dg/lumen" yes HOME="$work/home" XDG_CACHE_HOME="$work/home/x dg"
check_case "quotes, \$, backquotes, glob characters and a tab" "$odd" yes LUMEN_CACHE_DIR="$odd"
check_case "a relative path starting with '-'" "$work/-cache dir" no LUMEN_CACHE_DIR="-cache dir"

# A ';' cannot go into CMake's list: refused, with the reason, by the look-ups and the Makefile.
for env in LUMEN_CACHE_DIR="$work/semi;colon" HOME="$work/Doe; Jane"; do
    for mode in --print-prefix-path --print-sdl3-prefix; do
        if out="$(env -i PATH="$PATH" "$env" "$deps" "$mode" 2>&1)"; then
            fail "$env: $mode accepted a cache path with ';' (printed '$out')"
        elif [[ "$out" != *"holds a ';', which CMake takes as the separator"* ]]; then
            fail "$env: $mode failed without saying why: '$out'"
        fi
    done
    if make_prefix_path "$env" >/dev/null; then fail "$env: the Makefile's prefix-path rule accepted it"; fi
    [ ! -e "$work/build/.prefix-path" ] || fail "$env: the Makefile wrote a prefix path"
done

[ "$failures" -eq 0 ] || { echo "$failures failure(s)" >&2; exit 1; }
echo "install-deps.sh: the look-ups find the cache's prefixes through every path tried; ';' is refused"
