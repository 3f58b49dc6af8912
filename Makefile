# `make run`: set-up, build, start the application.  `make test`: set-up, format check, build,
# every test.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
CMAKE_FLAGS ?=

.PHONY: setup build run test format-check test-release test-asan test-client test-browser bench fuzz \
	clean

setup:
	@scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/gorewright

test: setup format-check test-release test-asan test-client test-browser

# Every tracked C++ file must already be laid out as .clang-format says (Debian's clang-format,
# installed by setup); `clang-format -i FILE` fixes one that is not.
format-check:
	git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run --Werror

test-release:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DPROJECT_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Engine and service tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPROJECT_WERROR=ON \
	  -DGOREWRIGHT_SANITIZE=ON -DGOREWRIGHT_BUILD_DESKTOP=OFF -DGOREWRIGHT_BUILD_BENCH=OFF $(CMAKE_FLAGS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# Unit tests of the web client's plain modules (no browser).
test-client: setup
	node --test tests/client/

test-browser: test-release
	@if ls tests/browser/*.test.mjs >/dev/null 2>&1; then \
	  GOREWRIGHT_BUILD_DIR=$(BUILD) node --test tests/browser/; fi

bench: build
	@echo "see bench/README.md"

# The libFuzzer targets of fuzz/, built with clang in build-fuzz, each run for FUZZ_SECONDS on a
# scratch copy of its seed corpus; fails on a crash, a leak or undefined behaviour.
FUZZ_SECONDS ?= 60
fuzz: setup
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) scripts/fuzz.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
