# VEK Shell developer entry points. Each target first installs missing Debian
# packages (scripts/install-deps), then configures and builds with CMake presets.
#   make run    build (release) and open the demo app in a window
#   make test   build (dev: ASan + UBSan) and run every test (window tests under Xvfb when no display)
#   make bench  build (release) and run the benchmarks

JOBS ?= $(shell nproc)
RUN_ARGS ?=
CTEST_ARGS ?=

.PHONY: deps run test bench build-dev build-release clean

deps:
	@scripts/install-deps

build-dev: deps
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev -j $(JOBS)

build-release: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

run: build-release
	build/release/App/vekshell run $(RUN_ARGS)

test: build-dev
	@scripts/run-tests build/dev $(CTEST_ARGS)

bench: build-release
	@scripts/run-benchmarks build/release

clean:
	rm -rf build
