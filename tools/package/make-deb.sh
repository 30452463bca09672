#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds the Debian package from a clean copy of the tree into OUT and checks it with lintian.
#
#   tools/package/make-deb.sh OUT [JOBS]
#
# The copy holds the files git knows of (committed, changed or new, not the
# ignored build trees), as a clean clone with the work in progress would. Run as
# root, the packaging tools and the Build-Depends of debian/control are
# installed with apt-get; otherwise the command that installs them is printed.
# OUT receives borvik2_<version>_amd64.deb, its debug symbols, .buildinfo and
# .changes; lintian must find neither error nor warning in the package and the
# .changes.
set -euo pipefail
out=${1:?usage: make-deb.sh OUT [JOBS]}
jobs=${2:-4}
top=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$out"
out=$(cd "$out" && pwd)

tools=(dpkg-dev debhelper lintian)
need=()
for p in "${tools[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packaging tools. Install them with:"
    echo "  sudo apt-get install ${need[*]}"
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${need[@]}"
fi

version=$(dpkg-parsechangelog -l "$top/debian/changelog" -SVersion)
arch=$(dpkg-architecture -qDEB_HOST_ARCH)
src="$out/borvik2-$version"
rm -rf "$src" "$out"/borvik2*_"$version"_"$arch".* "$out"/borvik2*_"$version"_"$arch"*.deb
mkdir -p "$src"
if git -C "$top" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$top" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
     tar --null -T - -cf -) | tar -xf - -C "$src"
else
  (cd "$top" && tar --exclude=./build --exclude='./build-*' -cf - .) | tar -xf - -C "$src"
fi

cd "$src"
if ! dpkg-checkbuilddeps; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Install the build dependencies with:"
    echo "  sudo apt-get build-dep '$top'"
    exit 1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 build-dep -y -qq "$src"
fi
dpkg-buildpackage -us -uc -b -j"$jobs"
cd "$out"
rm -rf "$src"

deb="borvik2_${version}_${arch}.deb"
changes="borvik2_${version}_${arch}.changes"
echo "lintian $deb $changes:"
lintian --fail-on error,warning --display-info --show-overrides "$deb" "$changes"
echo "built $out/$deb"
