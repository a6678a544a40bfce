# Two commands on a fresh Debian 12 machine: `make run` and `make test`.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
# CI builds treat warnings as errors.
WERROR := $(if $(filter true,$(CI)),ON,OFF)

# The hardening build: clang with AddressSanitizer, UndefinedBehaviorSanitizer and
# libFuzzer coverage, in a build folder of its own.
SANITIZED_DIR ?= build-sanitized
FUZZ_SECONDS ?= 60
# Any report ends the run with a failure; leaks are checked, known ones of system
# libraries suppressed.
export ASAN_OPTIONS ?= halt_on_error=1:detect_leaks=1
export UBSAN_OPTIONS ?= halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS ?= suppressions=$(CURDIR)/tests/sanitizers/lsan.supp:print_suppressions=0

.PHONY: all deps configure build run test bench clean sanitized-build test-sanitized fuzz

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DVANTEL_WERROR=$(WERROR) $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@scripts/run.sh $(BUILD_DIR)

test: build
	@tests/headless-session.sh \
	  ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do \
	  if [ -f "$$b" ] && [ -x "$$b" ]; then echo "== $$b"; tests/headless-session.sh bench/run-benchmark.py "$$b" || exit 1; fi; \
	done

sanitized-build:
	@scripts/install-deps.sh hardening
	@CC=clang-14 CXX=clang++-14 cmake -S . -B $(SANITIZED_DIR) -G Ninja -DVANTEL_FUZZ=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SANITIZED_DIR) -j $(JOBS)

test-sanitized: sanitized-build
	@tests/headless-session.sh \
	  ctest --test-dir $(SANITIZED_DIR) --output-on-failure -j $(JOBS)

fuzz: sanitized-build
	@tests/fuzz/run.sh $(SANITIZED_DIR) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD_DIR) $(SANITIZED_DIR)
