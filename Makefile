# SPDX-License-Identifier: GPL-3.0-or-later
# Front door: `make` builds the four programs, `make run` starts the
# console, `make test` runs every test.
# A thin front over the CMake presets (`cmake --list-presets`): each target
# configures its preset where it has no build yet, with CMake's output shown.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# CMAKE_ARGS adds to a configure, as CI's -DDOORLOCK_WERROR=ON does, and
# makes it run again.
CMAKE_ARGS ?=
# The build's own progress, without a line for each directory its make
# enters and leaves.
MAKEFLAGS += --no-print-directory

.DEFAULT_GOAL := programs
.PHONY: programs run test panel build configure configure-programs deps sanitize fuzz lint bench \
	coverage package install clean diagram firmware run-firmware

# A build is configured once its build system exists, newer than the
# CMakeLists.txt that names its targets: a configure that failed leaves a
# cache without one, and runs again, and so does one that left the panel out
# for want of its libraries, which may be there now. Once configured, `cmake
# --build` configures again by itself when needed.
CONFIGURED = { { [ build/Makefile -nt CMakeLists.txt ] || [ build/build.ninja -nt CMakeLists.txt ]; } \
	       && ! [ -s build/optional-packages.txt ]; }
# The programs alone build without GoogleTest; the tests need it, and a
# build configured without them is configured again to find it.
configure-programs:
	@if ! $(CONFIGURED) || [ -n "$(CMAKE_ARGS)" ]; then \
	  scripts/configure release -DDOORLOCK_TESTS_OPTIONAL=ON $(CMAKE_ARGS); fi
configure:
	@if ! $(CONFIGURED) || [ -n "$(CMAKE_ARGS)" ] || \
	    grep -q '^DOORLOCK_TESTS_OPTIONAL:BOOL=ON' build/CMakeCache.txt; then \
	  scripts/configure release -DDOORLOCK_TESTS_OPTIONAL=OFF $(CMAKE_ARGS); fi

PROGRAMS = doorlock doorlock-replay doorlock-check doorlock-explore
# The four programs, and where they are.
programs: configure-programs
	cmake --build --preset release -j $(JOBS) --target programs
	@echo "built: $(addprefix build/,$(PROGRAMS))"
	@if [ -s build/optional-packages.txt ]; then echo "doorlock has no panel (--panel):" \
	  "it needs the Debian packages $$(cat build/optional-packages.txt)"; fi

build: configure
	cmake --build --preset release -j $(JOBS)

run: programs
	@build/doorlock

# The suite runs with TMPDIR an empty folder, which must be empty after it.
test: build
	scripts/test-leaves-nothing release -j $(JOBS)

# The lock as a device on a web page: open the address it prints.
PANEL ?= 127.0.0.1:8080
panel: configure-programs
	@grep -q '^DOORLOCK_PANEL:STRING=ON' build/CMakeCache.txt || \
	  scripts/configure release -DDOORLOCK_PANEL=ON $(CMAKE_ARGS)
	cmake --build --preset release -j $(JOBS) --target doorlock
	@build/doorlock --panel=$(PANEL)

# The lock as firmware for QEMU's mps2-an385, a Cortex-M3 (docs/firmware.md):
# build-firmware/doorlock.elf, with what it takes of the part's flash and
# RAM; then run in QEMU, its console's UART on this terminal (Ctrl-C stops it).
firmware:
	@[ -f build-firmware/Makefile ] && [ -z "$(CMAKE_ARGS)" ] || scripts/configure firmware $(CMAKE_ARGS)
	cmake --build --preset firmware -j $(JOBS)
run-firmware: firmware
	@build-firmware/doorlock-qemu

# The optional tools of the tests, and what CI's other runs need: tmux,
# GTKWave with Xvfb, help2man, clang, clang-tidy, cppcheck, the benchmark
# library, and a Korean font (fonts-nanum) for the page and the pictures.
# Without them the tests that need them are skipped, and say why.
deps:
	scripts/install-deps ci

# The timing diagram the README shows, made from the example scenario; a
# test fails while the committed one is not what the tool makes now.
diagram: configure-programs
	cmake --build --preset release -j $(JOBS) --target doorlock-replay
	build/doorlock-replay --svg docs/front-door.svg examples/front-door.scenario >/dev/null

# The whole suite under ThreadSanitizer, then AddressSanitizer with
# UndefinedBehaviorSanitizer; any report fails.
sanitize:
	for s in thread address; do \
	  scripts/configure $$s $(CMAKE_ARGS) && cmake --build --preset $$s -j $(JOBS) && \
	  scripts/test-leaves-nothing $$s -j $(JOBS) || exit 1; \
	done

# The suite with coverage counters; a summary where gcovr is installed.
coverage:
	scripts/configure coverage $(CMAKE_ARGS)
	cmake --build --preset coverage -j $(JOBS)
	scripts/test-leaves-nothing coverage -j $(JOBS)
	@if command -v gcovr >/dev/null; then gcovr -r . build-coverage --exclude 'tests/' \
	  --exclude 'bench/' --exclude 'fuzz/'; else echo "coverage counters are in build-coverage;" \
	  "gcovr (Debian package gcovr) summarises them"; fi

# A Debian package of the programs, their manual pages and documents, in
# build/package/; install it with `sudo dpkg -i build/package/doorlock_*.deb`.
# Where lintian is installed it checks the package: notes only, or it fails.
package: build
	cd build && cpack
	@ls build/package/*.deb
	@if command -v lintian >/dev/null; then lintian --fail-on error,warning build/package/*.deb; \
	  else echo "lintian (Debian package lintian) would check the package"; fi

# Installs the programs, their manual pages and documents under PREFIX,
# staged under DESTDIR if given, as `make install DESTDIR=/tmp/stage
# PREFIX=/usr` does for a package.
PREFIX ?= /usr/local
DESTDIR ?=
install: configure-programs
	cmake --build --preset release -j $(JOBS)
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

clean:
	rm -rf build build-*

# Fuzzes the console for FUZZ_SECONDS from the committed corpus, then runs
# every committed regression input. A crash or hang leaves its input in
# build-fuzz/findings/: commit it to fuzz/regressions/.
FUZZ_SECONDS ?= 60
fuzz:
	scripts/configure fuzz
	cmake --build --preset fuzz -j $(JOBS) --target console_fuzzer
	rm -rf build-fuzz/corpus && mkdir -p build-fuzz/corpus build-fuzz/findings
	cp fuzz/corpus/* build-fuzz/corpus/
	build-fuzz/fuzz/console_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	  -artifact_prefix=build-fuzz/findings/ -print_final_stats=1 build-fuzz/corpus
	build-fuzz/fuzz/console_fuzzer -runs=0 -timeout=10 fuzz/regressions fuzz/corpus

# The layers' check, the project's format, clang-tidy (bug patterns,
# concurrency, performance; see .clang-tidy) and cppcheck over the product's
# code; any finding fails. The lint preset gives clang-tidy plain compile
# commands.
# The product's folders (the folders of the rows of `layers`, which the
# layers' check and the build read too), and the fuzz target.
PRODUCT_DIRS = $(shell scripts/check-layers --folders) fuzz
lint:
	scripts/check-layers
	scripts/check-licence-lines
	scripts/configure lint >/dev/null
	clang-format --dry-run -Werror $$(git ls-files '*.cpp' '*.h')
	run-clang-tidy -p build-lint -quiet -j $(JOBS) \
	  "$(CURDIR)/($(shell echo $(PRODUCT_DIRS) | tr ' ' '|'))/.*\.cpp"
	cppcheck --enable=warning,style,performance,portability --std=c++17 --inline-suppr \
	  --suppressions-list=.cppcheck-suppressions --error-exitcode=1 -q -I . $(PRODUCT_DIRS)

# Every figure of docs/performance.md on this machine, then the control
# cycle in nanoseconds. BENCH_REPEATS runs per row, the fastest kept.
BENCH_REPEATS ?= 5
bench:
	scripts/configure bench
	cmake --build --preset bench -j $(JOBS)
	build-bench/bench/run_bench build-bench/doorlock build-bench/bench/io_bound $(BENCH_REPEATS)
	build-bench/bench/cycle_bench --benchmark_min_time=0.2
	@if [ -x build-bench/bench/panel_bench ]; then build-bench/bench/panel_bench build-bench/doorlock; \
	  else echo "no panel figures: this build has no panel"; fi
