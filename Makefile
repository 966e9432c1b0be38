# Front door: `make run` starts the console, `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SANITIZER_OPTIONS = TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

.PHONY: run test build configure deps sanitize fuzz lint bench clean diagram

deps:
	@scripts/install-deps

# CMAKE_ARGS adds to every configure, as CI's -DDOORLOCK_WERROR=ON does.
configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_ARGS) >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target doorlock >/dev/null
	@$(BUILD)/doorlock

# The timing diagram the README shows, made from the example scenario; a
# test fails while the committed one is not what the tool makes now.
diagram: configure
	@cmake --build $(BUILD) -j $(JOBS) --target doorlock-replay >/dev/null
	$(BUILD)/doorlock-replay --svg docs/front-door.svg examples/front-door.scenario >/dev/null

test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

# The whole suite under ThreadSanitizer, then AddressSanitizer with
# UndefinedBehaviorSanitizer; any report fails.
sanitize:
	@scripts/install-deps ci
	for s in thread address; do \
	  cmake -S . -B build-$$s -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	    -DDOORLOCK_SANITIZE=$$s $(CMAKE_ARGS) >/dev/null && \
	  cmake --build build-$$s -j $(JOBS) && \
	  $(SANITIZER_OPTIONS) ctest --test-dir build-$$s -j $(JOBS) --output-on-failure || exit 1; \
	done

clean:
	rm -rf $(BUILD) build-*

# Fuzzes the console for FUZZ_SECONDS from the committed corpus, then runs
# every committed regression input. A crash or hang leaves its input in
# build-fuzz/findings/: commit it to fuzz/regressions/.
FUZZ_SECONDS ?= 60
fuzz:
	@scripts/install-deps ci
	cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DDOORLOCK_FUZZ=ON -DDOORLOCK_TESTS=OFF >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target console_fuzzer
	rm -rf build-fuzz/corpus && mkdir -p build-fuzz/corpus build-fuzz/findings
	cp fuzz/corpus/* build-fuzz/corpus/
	build-fuzz/fuzz/console_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	  -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 build-fuzz/corpus
	build-fuzz/fuzz/console_fuzzer -runs=0 -timeout=10 fuzz/regressions fuzz/corpus

# The project's format, clang-tidy (bug patterns, concurrency, performance;
# see .clang-tidy) and cppcheck over the product's code; any finding fails.
# A Debug configuration of its own gives clang-tidy plain compile commands.
PRODUCT_DIRS = core inputs timers registration backlight lock alert trace terminal replay testing programs fuzz
lint:
	@scripts/install-deps ci
	scripts/check-layers
	cmake -S . -B build-lint -DCMAKE_BUILD_TYPE=Debug >/dev/null
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')
	run-clang-tidy -p build-lint -quiet -j $(JOBS) \
	  "$(CURDIR)/($(shell echo $(PRODUCT_DIRS) | tr ' ' '|'))/.*\.cpp"
	cppcheck --enable=warning,style,performance,portability --std=c++17 --inline-suppr \
	  --suppressions-list=.cppcheck-suppressions --error-exitcode=1 -q -I . $(PRODUCT_DIRS)

# Every figure of docs/performance.md on this machine, then the control
# cycle in nanoseconds. BENCH_REPEATS runs per row, the fastest kept.
BENCH_REPEATS ?= 5
bench:
	@scripts/install-deps ci
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DDOORLOCK_BENCH=ON -DDOORLOCK_TESTS=OFF >/dev/null
	cmake --build build-bench -j $(JOBS) --target doorlock io_bound run_bench cycle_bench
	build-bench/bench/run_bench build-bench/doorlock build-bench/bench/io_bound $(BENCH_REPEATS)
	build-bench/bench/cycle_bench --benchmark_min_time=0.2
