#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Installs the Debian packages that building and playing (play) or also testing (test) need (root), or prints the command.
#
#   tools/install-deps.sh play    # what the programs' build needs: debian/control's Build-Depends
#   tools/install-deps.sh web     # that, and what the page needs: emscripten and brotli (make web)
#   tools/install-deps.sh [test]  # that, and the test tools, sanitizer runtime, benchmark library, packaging
#                                 # tools, the page's emscripten and chromium, and playwright-core (npm)
#   tools/install-deps.sh cross   # the arm64 and s390x cross compilers and qemu-user (make cross-test),
#                                 # with those architectures added to dpkg so that their -dev packages
#                                 # can be downloaded (never installed) into the cross trees' sysroots
#   tools/install-deps.sh windows # the play set, and the MinGW-w64 cross compilers, Wine and zip of the
#                                 # Windows build; with a deb-src entry for the archive's sources, from which
#                                 # tools/windows/build-libraries.sh builds the libraries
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
  emscripten chromium
  nginx libnginx-mod-http-brotli-static
)
# The page: the native tree's set (glyph tables, asset set, icons), emscripten,
# and brotli for its pre-compressed files; the browser suite needs the test set.
web_packages=(emscripten brotli)
test_packages+=("${web_packages[@]}")
# The page's browser suite drives Debian's chromium with playwright-core, which
# downloads no browser of its own; it is installed globally, beside npm.
playwright=playwright-core@1.66.1
# Node.js and npm come with the machine; Debian's npm only where there is none.
command -v npm >/dev/null 2>&1 || test_packages+=(npm)

# The cross trees (tools/dev/cross-test.sh): Debian's architecture names.
cross_arches=(arm64 s390x)
cross_packages=(g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user file)
# The Windows build: the compilers (posix threads), Debian's zlib for MinGW,
# dpkg-dev for apt-get source, Wine and Xvfb for its tests, ImageMagick for the
# icon file, zip for the download.
windows_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  libz-mingw-w64-dev dpkg-dev wine wine64 xvfb xauth imagemagick zip unzip
)

case "$set_name" in
  play) packages=("${play_packages[@]}") ;;
  web) packages=("${play_packages[@]}" "${web_packages[@]}") ;;
  test) packages=("${play_packages[@]}" "${test_packages[@]}") ;;
  cross) packages=("${cross_packages[@]}") ;;
  windows) packages=("${play_packages[@]}" "${windows_packages[@]}") ;;
  *) echo "usage: $0 [play|web|test|cross|windows]" >&2; exit 2 ;;
esac

# The cross set's architectures, added to dpkg (with a fresh package list) where missing.
if [ "$set_name" = cross ]; then
  added=0
  for arch in "${cross_arches[@]}"; do
    dpkg --print-foreign-architectures | grep -qx "$arch" && continue
    if [ "$(id -u)" -ne 0 ]; then
      echo "Missing architecture $arch. Add it with: sudo dpkg --add-architecture $arch && sudo apt-get update" >&2
      exit 1
    fi
    dpkg --add-architecture "$arch"
    added=1
  done
  if [ "$added" = 1 ]; then apt-get -o DPkg::Lock::Timeout=900 update -qq; fi
fi


# apt-get source needs deb-src entries: when there are none, the Debian
# archive's own entries (debian.sources of the image, or sources.list) again
# as deb-src, the same archive and suites.
source_entries_needed() {
  [ "$set_name" = windows ] || return 1
  ! grep -rqsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/
}
add_source_entries() {
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      >/etc/apt/sources.list.d/borvik2-deb-src.sources
  fi
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/borvik2-deb-src.list
  fi
}
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# The installed playwright-core's version, or nothing.
playwright_installed() {
  local file
  command -v npm >/dev/null 2>&1 || return 0
  file="$(npm root -g)/playwright-core/package.json"
  if [ -f "$file" ]; then sed -n 's/^ *"version": *"\([^"]*\)".*/\1/p' "$file" | head -n 1; fi
}
npm_missing=""
if [ "$set_name" = test ] && [ "$(playwright_installed)" != "${playwright#*@}" ]; then
  npm_missing=$playwright
fi
sources_missing=""
if source_entries_needed; then sources_missing=1; fi
if [ ${#missing[@]} -eq 0 ] && [ -z "$npm_missing" ] && [ -z "$sources_missing" ]; then
  exit 0
fi
if [ "$(id -u)" -eq 0 ]; then
  if [ -n "$sources_missing" ]; then
    echo "Adding deb-src entries for the archive's sources (/etc/apt/sources.list.d/borvik2-deb-src.*)"
    add_source_entries
    apt-get update -qq
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
  fi
  if [ -n "$npm_missing" ]; then
    echo "Installing: $npm_missing (npm)"
    PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --global --no-audit --no-fund --loglevel=error "$npm_missing"
  fi
else
  echo "Missing packages. Install them with:"
  command=""
  [ ${#missing[@]} -eq 0 ] || command="sudo apt-get install ${missing[*]}"
  [ -z "$npm_missing" ] || command="${command:+$command && }sudo PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --global $npm_missing"
  [ -z "$sources_missing" ] || echo "  and a deb-src entry for each deb entry of /etc/apt/sources.list.d/ (then apt-get update)"
  echo "  $command"
  exit 1
fi
