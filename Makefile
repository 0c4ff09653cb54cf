# One-command set-up: every target installs what is missing first, then builds.
#   make demo    build only the window and lumen-progress, and show a scripted start-up
#   make test    build and run every test (window tests under their own Xvfb), then the same
#                suite built with AddressSanitizer and UndefinedBehaviorSanitizer, one window
#                session and the image and font inputs under valgrind, and every fuzz target for
#                FUZZ_SMOKE_SECONDS (on a heap filled with a different byte each run)
#   make sanitize    only the sanitizer build and its tests (in ASAN_DIR)
#   make memcheck    only the valgrind runs (scripts/memcheck.sh): a window session, and every
#                    image and font input of the tests through loadImage and Font
#   make fuzz        the fuzz targets, built with clang in FUZZ_DIR, FUZZ_SECONDS each
#   make bench       drawing and frame benchmarks against the floor and cairo, then the process
#                    figures beside the floors, zenity and yad, and on headless weston, sway and
#                    mutter, mutter's with libdecor's GTK and cairo plugins each (GTK's where the
#                    release has it: Debian 13), and the start-up timeline below (about 40
#                    minutes; see bench/README.md)
#   make bench-timeline    the window's start step by step (TIMELINE_RUNS runs as lumen-progress
#                    starts it, a build with start-up marks), and SDL's system calls between the
#                    marks (one run under strace); builds only what it runs (bench/timeline.sh)
BUILD_DIR ?= build
BENCH_DIR ?= build-bench
ASAN_DIR ?= build-asan
FUZZ_DIR ?= build-fuzz
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 600
FUZZ_SMOKE_SECONDS ?= 20
# An input slower than this many seconds counts as a finding. The short run of make test allows
# more: a legitimate input (a font whose glyphs scale to the 8192-pixel limit) takes several
# seconds in the sanitizer build, and more on a small machine running all five targets at once,
# while a real hang still ends the run.
FUZZ_TIMEOUT ?= 10
FUZZ_SMOKE_TIMEOUT ?= 60
TIMELINE_RUNS ?= 9

# Benchmark-only packages: Google Benchmark, the cairo peer, the dialogs compared, profilers, and
# strace for the start-up timeline's system calls.
BENCH_PACKAGES = libbenchmark-dev libcairo2-dev zenity yad linux-perf valgrind strace
# And where the release has them: libdecor's GTK plugin (Debian 13's default one; Debian 12 has
# only cairo's), for the mutter rows. The tests keep cairo's (tests/support/libdecor_plugin.hpp).
BENCH_OPTIONAL_PACKAGES = libdecor-0-plugin-1-gtk
# What make bench-timeline needs alone: what configuring the benchmarks asks for, and strace.
TIMELINE_PACKAGES = libbenchmark-dev libcairo2-dev strace

.PHONY: all deps configure build test sanitize memcheck fuzz bench bench-timeline demo clean FORCE

all: build

deps:
	@JOBS=$(JOBS) scripts/install-deps.sh

# The SDL3 and stb prefixes a build directory was configured with. Rewritten only when they change
# (SDL rebuilt with other options or patches), which then configures that directory again, so a
# build never keeps using an SDL that is no longer ours. SDL3_DIR and STB_INCLUDE_DIR are dropped
# from CMake's cache so that they are looked up anew.
%/.prefix-path: FORCE
	@mkdir -p $*; p="$$(scripts/install-deps.sh --print-prefix-path)" || exit 1; \
	  { [ -f $@ ] && [ "$$(cat $@)" = "$$p" ]; } || printf '%s' "$$p" > $@
FORCE:
CONFIGURE = cmake -S . -B $(1) -G Ninja -U SDL3_DIR -U STB_INCLUDE_DIR \
	  -DCMAKE_PREFIX_PATH="$$(cat $(1)/.prefix-path)" $(if $(CI),-DLUMEN_WERROR=ON) $(CMAKE_FLAGS)

# Configure once; later runs only rebuild what changed.
$(BUILD_DIR)/build.ninja: $(BUILD_DIR)/.prefix-path
	@$(call CONFIGURE,$(BUILD_DIR))

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)
	@$(MAKE) --no-print-directory sanitize
	@scripts/memcheck.sh $(BUILD_DIR)
	@$(MAKE) --no-print-directory fuzz FUZZ_SECONDS=$(FUZZ_SMOKE_SECONDS) FUZZ_TIMEOUT=$(FUZZ_SMOKE_TIMEOUT)

# The whole suite again with AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer
# (tests/sanitizer/ sets their options for every test).
$(ASAN_DIR)/build.ninja: $(ASAN_DIR)/.prefix-path
	@$(call CONFIGURE,$(ASAN_DIR)) -DLUMEN_SANITIZE=ON

sanitize: deps $(ASAN_DIR)/build.ninja
	@cmake --build $(ASAN_DIR) -j $(JOBS)
	@cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS)

memcheck: build
	@scripts/memcheck.sh $(BUILD_DIR)

fuzz: deps
	@LUMEN_FUZZ_BUILD_DIR="$(FUZZ_DIR)" LUMEN_FUZZ_TIMEOUT=$(FUZZ_TIMEOUT) \
	  CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) scripts/fuzz.sh $(FUZZ_SECONDS)

# SDL3_DIR and STB_INCLUDE_DIR dropped as for the other builds: a bench directory configured
# before SDL was rebuilt (other patches) would otherwise go on measuring the old one.
BENCH_CONFIGURE = cmake -S . -B $(BENCH_DIR) -G Ninja -U SDL3_DIR -U STB_INCLUDE_DIR -DCMAKE_BUILD_TYPE=Release \
	  -DLUMEN_BUILD_BENCH=ON -DLUMEN_BUILD_TESTS=OFF \
	  -DCMAKE_PREFIX_PATH="$$(scripts/install-deps.sh --print-prefix-path)" $(CMAKE_FLAGS)

bench:
	@LUMEN_EXTRA_PACKAGES="$(BENCH_PACKAGES)" LUMEN_OPTIONAL_PACKAGES="$(BENCH_OPTIONAL_PACKAGES)" \
	  scripts/install-deps.sh
	@$(BENCH_CONFIGURE)
	@cmake --build $(BENCH_DIR) -j $(JOBS) --target lumen_ui_bench lumen_sdl_floor lumen_xlib_floor \
	  lumen_window_probe lumen_wayland_probe lumen-startup lumen-progress lumen_timeline
	@$(BENCH_DIR)/bench/lumen_ui_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
	@bench/process.sh $(BENCH_DIR)
	@bench/accessibility.sh $(BENCH_DIR)
	@bench/timeline.sh $(BENCH_DIR) $(TIMELINE_RUNS)

# The same configuration as make bench, so that both share BENCH_DIR.
bench-timeline:
	@LUMEN_EXTRA_PACKAGES="$(TIMELINE_PACKAGES)" scripts/install-deps.sh
	@$(BENCH_CONFIGURE)
	@cmake --build $(BENCH_DIR) -j $(JOBS) --target lumen_timeline
	@bench/timeline.sh $(BENCH_DIR) $(TIMELINE_RUNS)

# Only what the demo runs: the window (with its fonts) and lumen-progress, which starts it.
demo: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target lumen-startup lumen-progress
	@scripts/demo.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_DIR) $(FUZZ_DIR) $(BENCH_DIR)
