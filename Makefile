# The two commands of the README: `make demo` and `make test`.
BUILD_DIR ?= build
ASAN_BUILD_DIR ?= build-asan
# The sanitizer tests and the fuzz targets are built once, in one folder.
FUZZ_BUILD_DIR ?= $(ASAN_BUILD_DIR)
FUZZ_SECONDS ?= 60
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# The project's own builds take every warning of its code as an error (a
# plain cmake build only shows them).
WERROR := -DMORVANE_WERROR=ON

# One clang build with AddressSanitizer, UndefinedBehaviorSanitizer and the
# fuzzer's coverage instrumentation serves `make test-asan` and `make fuzz`.
# Assertions kept (Debug) but optimised a little, with line tables only: it
# takes a third longer to compile than -O0 with full debug information, and
# its tests run in a third of the time, which on two cores saves far more.
SANITIZE_FLAGS := -O1 -gline-tables-only
SANITIZE_CONFIG = -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVANE_FUZZ=ON \
	-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	"-DCMAKE_C_FLAGS_DEBUG=$(SANITIZE_FLAGS)" "-DCMAKE_CXX_FLAGS_DEBUG=$(SANITIZE_FLAGS)" \
	$(WERROR) $(CMAKE_FLAGS)

.PHONY: all deps configure build test test-asan fuzz demo clean

all: build

deps:
	@./scripts/install-deps.sh

# Optimised, with line tables only: full debug information made the build
# take a quarter longer, and a stack trace or a profile needs no more.
$(BUILD_DIR)/build.ninja:
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		"-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" \
		$(WERROR) $(CMAKE_FLAGS) >/dev/null

# A build folder configured without warnings as errors gets them.
configure: deps $(BUILD_DIR)/build.ninja
	@grep -qs '^MORVANE_WERROR:BOOL=ON$$' $(BUILD_DIR)/CMakeCache.txt || \
		cmake -S . -B $(BUILD_DIR) $(WERROR) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	@cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	@cmake -S . -B $(ASAN_BUILD_DIR) $(SANITIZE_CONFIG) >/dev/null
	@cmake --build $(ASAN_BUILD_DIR) -j $(JOBS)
	@cd $(ASAN_BUILD_DIR) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

# Every fuzz target, FUZZ_SECONDS each, JOBS of them at once.
fuzz: deps
	@cmake -S . -B $(FUZZ_BUILD_DIR) $(SANITIZE_CONFIG) >/dev/null
	@cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target fuzzers
	@./scripts/fuzz.sh $(FUZZ_BUILD_DIR) $(FUZZ_SECONDS) $(JOBS)

# Only what the demo runs: the tool and the simulator (tests and benchmarks
# are left to `make test`).
demo: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target morvane simulate_run
	@./scripts/demo.sh $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR) $(FUZZ_BUILD_DIR)
