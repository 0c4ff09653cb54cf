# One-command set-up: every target installs what is missing first, then builds.
#   make demo    show the window through a scripted start-up
#   make test    build and run every test (window tests under their own Xvfb)
BUILD_DIR ?= build
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

.PHONY: all deps configure build test demo clean

all: build

deps:
	@scripts/install-deps.sh

# Configure once; later runs only rebuild what changed.
$(BUILD_DIR)/build.ninja:
	@cmake -S . -B $(BUILD_DIR) -G Ninja \
	  -DCMAKE_PREFIX_PATH="$$(scripts/install-deps.sh --print-sdl3-prefix)" \
	  $(if $(CI),-DLUMEN_WERROR=ON) $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

demo: build
	@scripts/demo.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR)
