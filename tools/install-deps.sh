#!/usr/bin/env bash
# Installs the Debian packages that building and playing (play) or also testing (test) need (root), or prints the command.
#
#   tools/install-deps.sh play    # what the programs' build needs: debian/control's Build-Depends
#   tools/install-deps.sh [test]  # that, and the test tools, sanitizer runtime, benchmark library, packaging tools
#
# A package that building the programs needs goes into Build-Depends in
# debian/control (the package build reads the same list); one only the tests
# need goes into test_packages below.
set -euo pipefail
set_name=${1:-test}
here=$(cd "$(dirname "$0")" && pwd)

# The Build-Depends field, names only (no versions, no debhelper: the play set
# builds with CMake directly).
play_packages=(make g++)
mapfile -t build_depends < <(
  sed -n '/^Build-Depends:/,/^[A-Z][A-Za-z-]*:/{/^Build-Depends:/s/^Build-Depends://p;/^[[:space:]]/p}' \
      "$here/../debian/control" |
    tr ',' '\n' | sed 's/([^)]*)//; s/[[:space:]]//g' | grep -v -e '^$' -e '^debhelper-compat$')
play_packages+=("${build_depends[@]}")

test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg imagemagick libavcodec-dev libavutil-dev
  xvfb xauth
  dosbox nasm
  desktop-file-utils appstream groff-base strace
  clang libclang-rt-14-dev clang-format
  debhelper dpkg-dev lintian man-db x11-utils
)

case "$set_name" in
  play) packages=("${play_packages[@]}") ;;
  test) packages=("${play_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [play|test]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing packages. Install them with:"
  echo "  sudo apt-get install ${missing[*]}"
  exit 1
fi
