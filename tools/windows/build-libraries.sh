#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the libraries of the Windows programs (SDL 2, libpng, libdeflate, inih) from their Debian sources, static, for MinGW-w64.
#
#   tools/windows/build-libraries.sh PREFIX [JOBS]
#
# Each library's source package comes from the Debian archive (apt-get source,
# the deb-src entry that `tools/install-deps.sh windows` adds), unpacked with
# Debian's patches applied, and built with its own build system for
# x86_64-w64-mingw32 into PREFIX (include/, lib/, lib/pkgconfig/). zlib is
# Debian's own MinGW build (libz-mingw-w64-dev); nlohmann-json is header-only
# and taken from its Debian package. A library already in PREFIX (its stamp)
# is not built again.
set -euo pipefail
prefix=$(realpath -m "${1:?usage: $0 PREFIX [JOBS]}")
jobs=${2:-$(nproc)}
here=$(cd "$(dirname "$0")" && pwd)
toolchain="$here/../../cmake/mingw-w64.cmake"
sources="$prefix/src"
host=x86_64-w64-mingw32
mkdir -p "$prefix/include" "$prefix/lib/pkgconfig" "$sources"

# The unpacked Debian source tree of a source package (downloaded once).
unpacked() {
  local package=$1 tree
  tree=$(find "$sources" -maxdepth 1 -mindepth 1 -type d -name "$package-*" | head -n 1)
  if [ -z "$tree" ]; then
    (cd "$sources" && apt-get source -qq "$package" >/dev/null 2>&1) || {
      echo "apt-get source $package failed: is there a deb-src entry? (tools/install-deps.sh windows)" >&2
      exit 1
    }
    tree=$(find "$sources" -maxdepth 1 -mindepth 1 -type d -name "$package-*" | head -n 1)
  fi
  echo "$tree"
}

# Configures, builds and installs a CMake project for Windows, static.
cmake_build() {
  local name=$1 tree=$2
  shift 2
  cmake -S "$tree" -B "$sources/build-$name" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@" >/dev/null
  cmake --build "$sources/build-$name" -j "$jobs" >/dev/null
  cmake --install "$sources/build-$name" >/dev/null
}

built() { [ -f "$prefix/$1.stamp" ]; }
done_with() { touch "$prefix/$1.stamp"; echo "built $1 for Windows"; }

if ! built sdl2; then
  tree=$(unpacked libsdl2)
  cmake_build sdl2 "$tree" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON
  # The programs have their own main and choose their own subsystem: what the
  # static link needs is the library and its system libraries only.
  sed -i -e 's/ *-lmingw32\b//g; s/ *-lSDL2main\b//g; s/ *-mwindows\b//g' "$prefix/lib/pkgconfig/sdl2.pc"
  done_with sdl2
fi

if ! built libpng; then
  tree=$(unpacked libpng1.6)
  cmake_build libpng "$tree" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF
  done_with libpng
fi

if ! built libdeflate; then
  # Its Makefile (the version in Debian 12 has no CMake build) knows MinGW's compilers.
  tree=$(unpacked libdeflate)
  make -s -C "$tree" -j "$jobs" CC="$host-gcc" AR="$host-ar" libdeflatestatic.lib >/dev/null
  cp "$tree/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
  cp "$tree/libdeflate.h" "$prefix/include/"
  version=$(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[[:space:]]*"\(.*\)"/\1/p' "$tree/libdeflate.h")
  cat >"$prefix/lib/pkgconfig/libdeflate.pc" <<EOF
prefix=$prefix
Name: libdeflate
Description: fast DEFLATE compression and decompression
Version: ${version:-0}
Libs: -L\${prefix}/lib -ldeflate
Cflags: -I\${prefix}/include
EOF
  done_with libdeflate
fi

if ! built inih; then
  # inih is one C file (its meson build would need a cross file of its own for that).
  tree=$(unpacked libinih)
  "$host-gcc" -O2 -c "$tree/ini.c" -o "$sources/ini.o"
  "$host-ar" rcs "$prefix/lib/libinih.a" "$sources/ini.o"
  cp "$tree/ini.h" "$prefix/include/"
  version=$(sed -n "s/.*version *: *'\([^']*\)'.*/\1/p" "$tree/meson.build" | head -n 1)
  cat >"$prefix/lib/pkgconfig/inih.pc" <<EOF
prefix=$prefix
Name: inih
Description: simple .INI file parser
Version: ${version:-0}
Libs: -L\${prefix}/lib -linih
Cflags: -I\${prefix}/include
EOF
  done_with inih
fi

if ! built nlohmann-json; then
  # Header-only: the Debian package's headers and CMake package files.
  cp -r /usr/include/nlohmann "$prefix/include/"
  mkdir -p "$prefix/share/cmake"
  cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
  done_with nlohmann-json
fi
