#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Checks that two builds' headless runs write the same outputs, byte for byte: trace, screenshots, final.* and speaker.wav.
#
#   tools/dev/same-outputs.sh OLD_BIN NEW_BIN [DATA_DIR [WON_SCRIPT]]
#
# OLD_BIN and NEW_BIN are folders holding a build's game and intro (copy
# build/bin aside before a change). The runs, each in DATA_DIR (default
# build/data) with the machine's default settings:
#   walk    the bench's scripted walk (steps right, throws, yes to every new
#           game) to its time-out at 240 virtual s, with screenshots along it;
#   gallery tools/dev/gallery/game.keys with the gallery's screenshot moments;
#   intro   the whole intro, without keys;
#   won     WON_SCRIPT when given: the tests' winning walk as a file
#           (winning::winningScript() written out), to the game's end.
# Also runs each pair with the new build pinned to two cores. BORVIK_CPU, when
# set, is kept for both builds (to compare a processor path); every other
# BORVIK_ setting is dropped. NEW_RUNNER, when set, is a command the new
# build's programs run under (qemu-user for another processor's build:
# tools/dev/cross-test.sh). Exit code 0 when every file and exit code is the
# same, 1 otherwise.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
old=$(cd "$1" && pwd)
new=$(cd "$2" && pwd)
data=$(cd "${3:-$here/../../build/data}" && pwd)
won=${4:-}
[ -n "$won" ] && won=$(cd "$(dirname "$won")" && pwd)/$(basename "$won")

read -r -a new_runner <<<"${NEW_RUNNER:-}"
while read -r setting; do unset "$setting"; done < <(compgen -e | grep '^BORVIK_' | grep -vx BORVIK_CPU || true)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The bench's walk (bench/programs.cpp): the greeting, both menus, then play.
{
  echo "# a long walk through the rooms: steps right, throws, and yes to every new game"
  {
    printf '500 0 space\n15000 0 enter\n16000 0 enter\n'
    for ((t = 21000; t < 240000; t += 120)); do echo "$t 1 right"; done
    for ((t = 21060; t < 240000; t += 2040)); do echo "$t 2 insert"; done
    for ((t = 21030; t < 240000; t += 1530)); do echo "$t 3 y"; done
  } | sort -n -k1,1 -k2,2 | awk '{ print $1, $3 }'
} >"$work/walk.script"

failed=0
# run NAME PROGRAM SCRIPT TIMEOUT_MS SHOTS: both builds, then compares every file.
run() {
  local name=$1 program=$2 script=$3 timeout=$4 shots=$5
  for side in old new pinned; do
    local bin=$old pin=() runner=()
    [ "$side" != old ] && bin=$new && runner=("${new_runner[@]}")
    [ "$side" = pinned ] && pin=(taskset -c 0,1)
    local code=0 settings=(BORVIK_HOST=headless BORVIK_INPUT="$script" BORVIK_OUT="$work/$name-$side"
      BORVIK_TIMEOUT_MS="$timeout" BORVIK_TIME=12:00:00)
    [ -n "$shots" ] && settings+=(BORVIK_SHOT_AT="$shots")
    (cd "$data" && env "${settings[@]}" "${pin[@]}" "${runner[@]}" "$bin/$program" \
       >"$work/$name-$side.stdout" 2>"$work/$name-$side.stderr") || code=$?
    mkdir -p "$work/$name-$side"
    echo "$code" >"$work/$name-$side/exit-code"
  done
  for side in new pinned; do
    if diff -r "$work/$name-old" "$work/$name-$side" >/dev/null &&
       cmp -s "$work/$name-old.stdout" "$work/$name-$side.stdout" &&
       cmp -s "$work/$name-old.stderr" "$work/$name-$side.stderr"; then
      echo "same    $name ($side): $(ls "$work/$name-old" | wc -l) files, exit code $(cat "$work/$name-old/exit-code")"
    else
      echo "DIFFERS $name ($side):"
      diff -rq "$work/$name-old" "$work/$name-$side" || true
      failed=1
    fi
  done
}

run walk game "$work/walk.script" 240000 "3000,30000,65000,120000,200000"
run gallery game "$here/gallery/game.keys" 600000 "400,4030,14900,23000,33990,65800,91400,120200,63000,137450"
run intro intro "" 600000 "17100"
[ -n "$won" ] && run won game "$won" 900000 ""
exit "$failed"
