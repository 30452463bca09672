# Top-level commands: set-up, build, assets, play and test.
JOBS ?= $(shell nproc)
BUILD_TYPE ?= RelWithDebInfo
FUZZ_SECONDS ?= 20

.PHONY: all deps build asan fuzz-build play test test-fast fuzz bench clean

all: build

deps:
	@tools/install-deps.sh

build/CMakeCache.txt:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: deps build/CMakeCache.txt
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

play: build
	cd build/data && ../bin/$(if $(wildcard build/bin/borvik2),borvik2,game)

test: build asan fuzz-build
	cd build && ctest --output-on-failure -j $(JOBS)
	cd build/asan && ctest --output-on-failure -j $(JOBS)
	tools/run-fuzzers.sh build/fuzz $(FUZZ_SECONDS)

test-fast: build
	cd build && ctest --output-on-failure -j $(JOBS)

fuzz: fuzz-build
	tools/run-fuzzers.sh build/fuzz $(FUZZ_SECONDS)

bench: build
	@if [ -x build/bin/borvik-bench ]; then build/bin/borvik-bench; else echo "no benchmarks built"; fi

clean:
	rm -rf build

# Installs the programs, the asset set, icons, desktop entry, metainfo and man page (DESTDIR is honoured).
PREFIX ?= /usr/local
.PHONY: install
install: build
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"
