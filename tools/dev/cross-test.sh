#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the programs for arm64 and big-endian s390x and checks, under qemu-user, that their headless runs write the native build's outputs byte for byte.
#
#   tools/dev/cross-test.sh [NATIVE_TREE [ARCH...]]   # default: build, aarch64 s390x
#
# NATIVE_TREE is a built native tree with the tests (make build): its font
# tables, asset set, programs and the winning walk's writer. For each ARCH the
# script unpacks libpng's and zlib's Debian -dev packages of that architecture
# into NATIVE_TREE/cross/ARCH/sysroot (apt-get download: nothing is
# installed), builds the cross tree there with cmake/cross/ARCH-linux-gnu.cmake,
# and runs tools/dev/same-outputs.sh with the cross programs under
# qemu-ARCH: the walk, the gallery, the intro and the won game, each output
# file and exit code compared. Exit code 0 when every architecture gives the
# same outputs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
native=$(cd "${1:-$root/build}" && pwd)
shift || true
arches=("$@")
[ ${#arches[@]} -gt 0 ] || arches=(aarch64 s390x)
jobs=${JOBS:-$(nproc)}

for need in "$native/bin/game" "$native/bin/intro" "$native/bin/borvik-winning-script" "$native/generated/glyphs.cpp"; do
  [ -e "$need" ] || { echo "cross-test: $need is missing: build the native tree with its tests first (make build)" >&2; exit 2; }
done

# Debian's name of each architecture.
debian_arch() {
  case "$1" in
    aarch64) echo arm64 ;;
    s390x) echo s390x ;;
    *) echo "cross-test: no cross toolchain for $1 (cmake/cross/)" >&2; exit 2 ;;
  esac
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$native/bin/borvik-winning-script" >"$work/won.script"
[ -s "$work/won.script" ] || { echo "cross-test: the winning walk could not be planned" >&2; exit 1; }

failed=0
for arch in "${arches[@]}"; do
  started=$SECONDS
  deb=$(debian_arch "$arch")
  tree=$native/cross/$arch
  sysroot=$tree/sysroot
  if [ ! -f "$sysroot/.complete" ]; then
    rm -rf "$sysroot" "$tree/debs"
    mkdir -p "$sysroot" "$tree/debs"
    # As root, apt says it downloads without its sandbox user: true of any download into this tree.
    (cd "$tree/debs" && apt-get download -qq "libpng-dev:$deb" "zlib1g-dev:$deb" 2> >(grep -v unsandboxed >&2))
    for package in "$tree"/debs/*.deb; do dpkg-deb -x "$package" "$sysroot"; done
    touch "$sysroot/.complete"
  fi
  cmake -S "$root" -B "$tree" --toolchain "$root/cmake/cross/$arch-linux-gnu.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBORVIK_CROSS_SYSROOT="$sysroot" \
    -DBORVIK_GLYPHS_CPP="$native/generated/glyphs.cpp" >"$tree.configure.log" ||
    { cat "$tree.configure.log" >&2; exit 1; }
  cmake --build "$tree" -j "$jobs" >"$tree.build.log" || { tail -40 "$tree.build.log" >&2; exit 1; }
  file "$tree/bin/game" | sed "s|$tree/bin/||"
  echo "== $arch: the native programs against the cross ones under qemu-$arch"
  if ! NEW_RUNNER="qemu-$arch" "$here/same-outputs.sh" "$native/bin" "$tree/bin" "$native/data" "$work/won.script"; then
    failed=1
  fi
  echo "== $arch: $((SECONDS - started)) s"
done
exit "$failed"
