#!/bin/sh
# Installs what the web build and its browser test need: Debian's emscripten and chromium, and playwright-core into tools/web/node_modules.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
missing=""
command -v em++ >/dev/null 2>&1 || missing="$missing emscripten"
command -v chromium >/dev/null 2>&1 || missing="$missing chromium"
command -v npm >/dev/null 2>&1 || missing="$missing npm"
if [ -n "$missing" ]; then
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo apt-get install -y $missing
fi
# The browser is the system's chromium: playwright-core downloads none.
if [ ! -d "$here/node_modules/playwright-core" ]; then
  (cd "$here" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --no-audit --no-fund)
fi
