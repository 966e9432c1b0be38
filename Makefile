# Front door: `make run` starts the console, `make test` runs every test.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SANITIZER_OPTIONS = TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=0 \
	UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

.PHONY: run test build configure deps sanitize clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target doorlock >/dev/null
	@$(BUILD)/doorlock

test: build
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

# The whole suite under ThreadSanitizer, then AddressSanitizer with
# UndefinedBehaviorSanitizer; any report fails.
sanitize:
	@scripts/install-deps ci
	for s in thread address; do \
	  cmake -S . -B build-$$s -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	    -DDOORLOCK_SANITIZE=$$s >/dev/null && \
	  cmake --build build-$$s -j $(JOBS) && \
	  $(SANITIZER_OPTIONS) ctest --test-dir build-$$s -j $(JOBS) --output-on-failure || exit 1; \
	done

clean:
	rm -rf $(BUILD) build-*
