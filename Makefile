# VEK Shell developer entry points. Each target first installs missing Debian
# packages (scripts/install-deps), then configures and builds with CMake presets.
#   make run    build (release) and open the demo app in a window
#   make test   build (dev: ASan + UBSan, release, fuzz) and run every test (window tests under Xvfb when no display)
#   make bench  build (release) and run the benchmarks
#   make package  build (release) and write build/release/vekshell_<version>_amd64.deb
#   make tsan   build with ThreadSanitizer and run the unit and simulator tests
#               (the window tests stay out: WebKit is not built for it)
#   make fuzz   build the fuzzers (clang, build/fuzz) and run each for FUZZ_SECONDS;
#               `make test` runs a short fixed pass of each over its seeds and regressions

JOBS ?= $(shell nproc)
RUN_ARGS ?=
CTEST_ARGS ?=
FUZZ_SECONDS ?= 180

.PHONY: deps run test bench tsan fuzz build-dev build-release build-fuzz package clean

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

build-fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)

# The release build too: `make run` and `make bench` use it, and GCC warns
# differently when it optimises.
test: build-dev build-release build-fuzz
	@scripts/run-tests build/dev $(CTEST_ARGS)
	@scripts/run-tests build/fuzz -L fuzz

# Every fuzzer in turn, each with its corpus in build/fuzz/tests/fuzz/long/<name>;
# inputs that fail land in its artifacts/ folder.
fuzz: build-fuzz
	@status=0; for dir in tests/fuzz/*/; do name=$$(basename $$dir); \
	  echo "fuzz: $$name for $(FUZZ_SECONDS) s"; \
	  tests/fuzz/run-fuzzer long build/fuzz/tests/fuzz/fuzz_$$name $$dir build/fuzz/tests/fuzz/long/$$name \
	    $(FUZZ_SECONDS) || status=1; \
	done; exit $$status

package: build-release
	@cd build/release && cpack -G DEB >/dev/null
	@ls build/release/vekshell_*.deb

bench: build-release
	@scripts/install-deps --bench
	@scripts/run-benchmarks build/release

tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	@scripts/run-tests build/tsan -L "unit|system" $(CTEST_ARGS)

clean:
	rm -rf build
