# SPDX-License-Identifier: GPL-2.0-or-later
# Top-level commands: set-up, build, assets, play and test.
JOBS ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo
FUZZ_SECONDS ?= 20

.PHONY: all deps deps-play deps-web build build-play asan fuzz-build play test test-fast fuzz bench cross-test clean windows windows-test

all: build

deps:
	@tools/install-deps.sh test

deps-play:
	@tools/install-deps.sh play

deps-web:
	@tools/install-deps.sh web

# One build tree for both: the test targets build it with the test suites,
# benchmarks and the page, playing and installing without them (BORVIK_TESTS,
# BORVIK_PAGE).
configure = @grep -qx 'BORVIK_TESTS:BOOL=$(1)' build/CMakeCache.txt 2>/dev/null && \
	grep -qx 'BORVIK_PAGE:BOOL=$(1)' build/CMakeCache.txt || \
	cmake -S . -B build -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DBORVIK_TESTS=$(1) -DBORVIK_PAGE=$(1)

build: deps
	$(call configure,ON)
	cmake --build build -j $(JOBS)

build-play: deps-play
	$(call configure,OFF)
	cmake --build build -j $(JOBS)

build/asan/CMakeCache.txt:
	cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DBORVIK_SANITIZE=ON

asan: deps build/asan/CMakeCache.txt
	cmake --build build/asan -j $(JOBS)

build/fuzz/CMakeCache.txt:
	cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBORVIK_FUZZ=ON \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++

fuzz-build: deps build/fuzz/CMakeCache.txt
	cmake --build build/fuzz -j $(JOBS) --target fuzzers

play: build-play
	cd build/data && ../bin/$(if $(wildcard build/bin/borvik2),borvik2,game)

# What HACKING.md asks of every file, before anything builds: the house
# layout and the licence line. (HACKING.md's include arrows are the docs
# suite's Arrows tests, run with the rest; the test trees build with warnings
# as errors, BORVIK_WERROR.)
checks: deps
	tools/dev/format.sh --check
	tools/dev/spdx.sh --check

test: checks build asan fuzz-build deb
	cd build && ctest --output-on-failure -j $(JOBS)
	cd build/asan && ctest --output-on-failure -j $(JOBS)
	tools/dev/run-fuzzers.sh build/fuzz $(FUZZ_SECONDS)

test-fast: build
	cd build && ctest --output-on-failure -j $(JOBS)

fuzz: fuzz-build
	tools/dev/run-fuzzers.sh build/fuzz $(FUZZ_SECONDS)

# The programs built for arm64 and big-endian s390x, run under qemu-user: their
# headless outputs must be the native build's, byte for byte.
cross-test: build
	@tools/install-deps.sh cross
	tools/dev/cross-test.sh build

bench: build
	@if [ -x build/bin/borvik-bench ]; then build/bin/borvik-bench; else echo "no benchmarks built"; fi

clean:
	rm -rf build

# Installs the programs, the asset set, icons, desktop entry, metainfo and man page (DESTDIR is honoured).
PREFIX ?= /usr/local
.PHONY: install
install: build-play
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

# The page: build/web, made by the native tree's `page` target (its own tree,
# build/page-tree, built with Debian's emscripten), served on 127.0.0.1, and
# its browser suite in chromium (part of `make test`). `make web` needs only
# the web set of packages; a tree already set up with the page keeps its settings.
WEB_PORT ?= 8000
.PHONY: web web-serve web-test
web: deps-web
	@grep -qx 'BORVIK_PAGE:BOOL=ON' build/CMakeCache.txt 2>/dev/null || \
	cmake -S . -B build -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DBORVIK_TESTS=OFF -DBORVIK_PAGE=ON
	cmake --build build -j $(JOBS) --target page

web-serve: web
	@echo "Borvik 2 on http://127.0.0.1:$(WEB_PORT)/"
	cd build/web && python3 -m http.server --bind 127.0.0.1 $(WEB_PORT)

web-test: build
	cd build && ctest --output-on-failure -R '^page_'

# The Debian package from a clean copy of the tree, checked with lintian (build/deb/).
.PHONY: deb
deb:
	tools/package/make-deb.sh build/deb $(JOBS)

# The Windows download, build/windows/borvik2-<version>-win64.zip: the
# native tree's `windows` target builds the libraries from their Debian
# sources and the Windows tree (build/windows/tree) with MinGW-w64, from the
# native tree's font tables, asset set and icons (a native tree is configured
# for playing when there is none yet).
windows:
	@tools/install-deps.sh windows
	@test -f build/CMakeCache.txt || cmake -S . -B build -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DBORVIK_TESTS=OFF -DBORVIK_PAGE=OFF
	cmake --build build -j $(JOBS) --target windows

# The download under Wine (tests/windows): the normal tree's programs beside
# it, the Wine suite switched on in that tree (BORVIK_WINDOWS_TESTS), its
# ctest label run. CI runs it beside `make test`.
windows-test: build windows
	cmake -S . -B build -DBORVIK_WINDOWS_TESTS=ON >/dev/null
	cmake --build build -j $(JOBS) --target won_script sdl_xclient
	cd build && ctest --output-on-failure -L windows
