#!/usr/bin/env bash
# Installs a finished build into a temporary prefix, moves the whole tree elsewhere, and checks
# that it still works there: its layout, that nothing in it names the first prefix, the window's
# run path and libraries, the pkg-config files, the CMake package (the example launcher and a
# lumen::ui consumer are built against the moved tree) and the window itself under a private Xvfb.
# Then every snippet marked `<!-- snippet: NAME -->` in README.md and docs/*.md runs as a reader
# would paste it, with only the moved tree's bin/ added to PATH (see run_snippet).
#   install_test.sh CMAKE BUILD_DIR EXAMPLE_SOURCE_DIR GENERATOR
set -euo pipefail

cmake_command=$1
build_dir=$2
example_dir=$3
generator=$4
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"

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
for f in lib/lumen/resources/NotoSans-Regular.ttf lib/lumen/resources/NotoSans-Bold.ttf lib/lumen/resources/Compose \
         lib/lumen/lumen-startup-accessibility.so \
         include/lumen/ui/canvas.hpp include/lumen/ui/capture.hpp include/lumen/ui/resource_file.hpp \
         include/lumen/launcher/startup_window.hpp \
         include/lumen/launcher/progress_record.h lib/cmake/Lumen/LumenConfig.cmake \
         lib/cmake/Lumen/LumenConfigVersion.cmake lib/cmake/Lumen/LumenTargets.cmake \
         lib/pkgconfig/lumen-ui.pc lib/pkgconfig/lumen-launcher.pc; do
    [ -f "$prefix/$f" ] || fail "missing $f"
done

step "reading the manual pages with man -l"
for program in lumen-progress lumen-startup lumen-preview; do
    page="$prefix/share/man/man1/$program.1"
    [ -f "$page" ] || fail "missing share/man/man1/$program.1"
    # Every page formats without a warning and has the sections a reader looks for.
    MANPAGER=cat MANWIDTH=80 man --warnings -l "$page" >"$work/$program.man" 2>"$work/$program.man-warnings" ||
        fail "man -l $page failed: $(cat "$work/$program.man-warnings")"
    [ ! -s "$work/$program.man-warnings" ] || fail "man warns about $program.1: $(cat "$work/$program.man-warnings")"
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" "SEE ALSO"; do
        grep -q "^$section\$" "$work/$program.man" || fail "the page of $program has no $section section"
    done
    grep -q "^       $program - " "$work/$program.man" || fail "the page of $program does not name it"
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

step "running the snippets of the documentation against the moved tree"
stop_private_xvfb  # each snippet gets a display of its own
mkdir -p "$work/snippets" "$work/run"
quiet python3 "$here/extract_snippets.py" "$work/snippets" "$source_dir/README.md" "$source_dir"/docs/*.md
snippets="$(cat "$work/step.log")"
for language in cpp python sh; do
    grep -q " $language\$" <<<"$snippets" || fail "no snippet in $language is marked in the documentation"
done
# Runs one snippet's command as a reader would: in a folder of its own with nothing of the build
# beside it, the installation's bin/ on PATH, a private Xvfb as the display, no Wayland and no
# hidden window. The window must have been shown: the command's status 0 (each snippet ends with
# the window's own status, or lumen-progress's, which is 0 only when the window closed normally)
# and no LUMEN_STARTUP_UI line, which the window prints when it could not open.
run_snippet() {
    local name=$1 status=0
    shift
    start_private_xvfb || fail "Xvfb did not start"
    (cd "$work/run" && env -u MARLIN_PORT_BACKGROUND_TEST -u WAYLAND_DISPLAY -u WAYLAND_SOCKET \
        -u XDG_RUNTIME_DIR -u SDL_VIDEO_DRIVER DISPLAY="$xvfb_display" PATH="$prefix/bin:$PATH" "$@") \
        >"$work/$name.out" 2>"$work/$name.err" </dev/null || status=$?
    stop_private_xvfb
    if [ "$status" -ne 0 ] || grep -q '^LUMEN_STARTUP_UI ' "$work/$name.err"; then
        cat "$work/$name.out" "$work/$name.err" >&2
        fail "snippet $name failed (status $status)"
    fi
    echo "   $name: ok"
}
while read -r name language; do
    source="$work/snippets/$name.$language"
    case "$language" in
    cpp)
        # shellcheck disable=SC2046  # the flags are words
        quiet c++ -std=c++20 "$source" -o "$work/$name-pkg-config" \
            $(pkg-config --cflags --libs lumen-launcher)
        run_snippet "$name (pkg-config)" "$work/$name-pkg-config"
        mkdir -p "$work/$name-cmake-source"
        cat >"$work/$name-cmake-source/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(snippet CXX)
find_package(Lumen REQUIRED)
add_executable(snippet "$source")
target_link_libraries(snippet PRIVATE lumen::launcher)
CMAKE
        quiet "$cmake_command" -S "$work/$name-cmake-source" -B "$work/$name-cmake" -G "$generator" \
            -DCMAKE_PREFIX_PATH="$prefix"
        quiet "$cmake_command" --build "$work/$name-cmake"
        run_snippet "$name (find_package)" "$work/$name-cmake/snippet"
        ;;
    python) run_snippet "$name" python3 "$source" ;;
    sh) run_snippet "$name" bash -e "$source" ;;
    *) fail "snippet $name: no way to run $language" ;;
    esac
done <<<"$snippets"
step "the snippets of the documentation run as written"
