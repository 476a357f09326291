# Entry points: `make run`, `make test` and `make package` (the Debian package).
# Each installs what is missing first.
BUILD ?= build
# Paths inside the checkout are hashed relative to it, so another clone of
# the same sources reuses the compiler cache.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test package fuzz sanitize clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@if [ ! -f $(BUILD)/build.ninja ]; then cmake -S . -B $(BUILD) -G Ninja; fi

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-pelmora $(BUILD)/pelmora

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

package: build
	cmake --build $(BUILD) -j $(JOBS) --target package

# libFuzzer targets (clang), each for FUZZ_SECONDS (default 60): fuzz/run.
FUZZ_SECONDS ?= 60
fuzz: deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) fuzz/run

# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer.
ASAN_BUILD ?= build-asan
# SANITIZE_TESTS narrows the run to some test programs (their target names,
# e.g. "server_test_hostile store_test_firebird"); empty: every program.
SANITIZE_TESTS ?=
sanitize: deps
	@if [ ! -f $(ASAN_BUILD)/build.ninja ]; then cmake -S . -B $(ASAN_BUILD) -G Ninja -DPELMORA_SANITIZE=ON; fi
ifeq ($(strip $(SANITIZE_TESTS)),)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)
else
	cmake --build $(ASAN_BUILD) -j $(JOBS) --target $(SANITIZE_TESTS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) \
	  -R '^($(subst $(eval) ,|,$(subst _test_,.test_,$(strip $(SANITIZE_TESTS)))))$$'
endif

clean:
	rm -rf $(BUILD)
