#!/usr/bin/env bash
# Installs a finished build into a temporary prefix, moves the whole tree elsewhere, and checks
# that it still works there: its layout, that nothing in it names the first prefix, the window's
# run path and libraries, the pkg-config files, the CMake package (the example launcher and a
# lumen::ui consumer are built against the moved tree) and the window itself under a private Xvfb.
#   install_test.sh CMAKE BUILD_DIR EXAMPLE_SOURCE_DIR GENERATOR
set -euo pipefail

cmake_command=$1
build_dir=$2
example_dir=$3
generator=$4
here="$(cd "$(dirname "$0")" && pwd)"

work="$(mktemp -d "${TMPDIR:-/tmp}/lumen-install-test-XXXXXX")"
. "$(dirname "$0")/../../scripts/private-xvfb.sh"
cleanup() {
    stop_private_xvfb
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "install test: $*" >&2; exit 1; }
step() { echo "-- $*"; }
# Runs a command quietly; on failure shows its output and stops.
quiet() {
    local log="$work/step.log"
    "$@" >"$log" 2>&1 || { cat "$log" >&2; fail "failed: $*"; }
}

# The tree must not lean on anything of this machine's build: no library path, no SDL cache.
unset LD_LIBRARY_PATH PKG_CONFIG_PATH CMAKE_PREFIX_PATH

step "installing into $work/first"
quiet "$cmake_command" --install "$build_dir" --prefix "$work/first"
mv "$work/first" "$work/moved"
prefix="$work/moved"

step "checking the layout"
for f in bin/lumen-progress lib/lumen/lumen-startup; do
    [ -f "$prefix/$f" ] && [ -x "$prefix/$f" ] || fail "missing executable $f"
done
[ -L "$prefix/bin/lumen-startup" ] || fail "bin/lumen-startup is not a symbolic link"
[ "$(readlink "$prefix/bin/lumen-startup")" = "../lib/lumen/lumen-startup" ] ||
    fail "bin/lumen-startup points to $(readlink "$prefix/bin/lumen-startup")"
for f in lib/lumen/resources/NotoSans-Regular.ttf lib/lumen/resources/NotoSans-Bold.ttf \
         include/lumen/ui/canvas.hpp include/lumen/launcher/startup_window.hpp \
         include/lumen/launcher/progress_record.h lib/cmake/Lumen/LumenConfig.cmake \
         lib/cmake/Lumen/LumenConfigVersion.cmake lib/cmake/Lumen/LumenTargets.cmake \
         lib/pkgconfig/lumen-ui.pc lib/pkgconfig/lumen-launcher.pc; do
    [ -f "$prefix/$f" ] || fail "missing $f"
done
for lib in lumen_ui lumen_stb lumen_launcher; do
    ls "$prefix"/lib*/lib$lib.a >/dev/null 2>&1 || fail "missing lib$lib.a"
done
if grep -r -l -F "$work/first" "$prefix" >/dev/null; then
    fail "files still name the first prefix: $(grep -r -l -F "$work/first" "$prefix" | tr '\n' ' ')"
fi

step "checking the window's run path and libraries"
runpath="$(readelf -d "$prefix/lib/lumen/lumen-startup" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p;s/.*(RPATH).*\[\(.*\)\]/\1/p')"
[ "$runpath" = '$ORIGIN' ] || fail "run path of lumen-startup is '$runpath', not '\$ORIGIN'"
libraries="$(ldd "$prefix/lib/lumen/lumen-startup")"
if grep -q "not found" <<<"$libraries"; then echo "$libraries" >&2; fail "lumen-startup misses libraries"; fi
sdl_line="$(grep 'libSDL3' <<<"$libraries" || true)"
[ -n "$sdl_line" ] || fail "lumen-startup does not load SDL3"
if [ -e "$prefix/lib/lumen/libSDL3.so.0" ]; then
    grep -q -F "$prefix/lib/lumen/libSDL3.so.0" <<<"$sdl_line" || fail "bundled SDL3 not used: $sdl_line"
else
    grep -q -E '=> /(usr/)?lib' <<<"$sdl_line" || fail "SDL3 neither bundled nor from the system: $sdl_line"
fi

step "checking the pkg-config files"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
flags="$(pkg-config --cflags --libs lumen-launcher lumen-ui)"
includedir="$(realpath "$(pkg-config --variable=includedir lumen-launcher)")"
[ "$includedir" = "$(realpath "$prefix/include")" ] || fail "pkg-config's includedir is $includedir"
window_path="$(pkg-config --variable=startup_window lumen-launcher)"
[ -x "$window_path" ] || fail "pkg-config's startup_window '$window_path' is not the window"
cat >"$work/pc_check.cpp" <<'CPP'
#include <lumen/launcher/progress_report.hpp>
#include <lumen/ui/canvas.hpp>
#include <lumen/ui/image.hpp>
int main(int, char** argv) {
    lumen::ui::writeCapture(lumen::ui::Canvas(2, 2), argv[1]);
    return lumen::launcher::makeProgressRecord(1, 2, "x").textLength == 1 ? 0 : 1;
}
CPP
# shellcheck disable=SC2086  # the flags are words
quiet c++ -std=c++20 "$work/pc_check.cpp" -o "$work/pc_check" $flags
quiet "$work/pc_check" "$work/pc_check.png"

step "building against the moved package with CMake"
quiet "$cmake_command" -S "$example_dir" -B "$work/example" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix"
quiet "$cmake_command" --build "$work/example"
quiet "$cmake_command" -S "$here/installed_ui" -B "$work/ui-check" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix"
quiet "$cmake_command" --build "$work/ui-check"
quiet "$work/ui-check/installed-ui-check" "$prefix/lib/lumen/resources/NotoSans-Regular.ttf" "$work/capture.png"
[ "$(head -c 8 "$work/capture.png" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] ||
    fail "the capture is not a PNG"

step "running the example and lumen-progress under a private Xvfb"
start_private_xvfb || fail "Xvfb did not start"
display="$xvfb_display"
export DISPLAY="$display" SDL_VIDEO_DRIVER=x11 MARLIN_PORT_BACKGROUND_TEST=0
"$work/example/lumen-example-launcher" || fail "the example launcher failed (status $?)"
printf '# From the moved tree\n40\n100\n' | "$prefix/bin/lumen-progress" --auto-close ||
    fail "lumen-progress failed in the moved tree (status $?)"
step "the moved installation works"
