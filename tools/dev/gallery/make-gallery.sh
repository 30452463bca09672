#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes the README's gallery: screenshots of a scripted game and of the intro, taken by the headless host.
#
#   tools/dev/gallery/make-gallery.sh [BUILD_DIR [OUT_DIR]]     (defaults: build, docs/gallery)
#
# The game plays tools/dev/gallery/game.keys and the intro runs without keys, both
# in BUILD_DIR/data; BORVIK_SHOT_AT takes each picture at its virtual
# millisecond. Mode-13h pictures are doubled with nearest-neighbour to
# 640 x 400, the size of the text-mode pictures. The same build makes the same
# files, byte for byte.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd)
out=${2:-$here/../../../docs/gallery}
mkdir -p "$out"
out=$(cd "$out" && pwd)
keys=$here/game.keys

for need in "$build/bin/game" "$build/bin/intro" "$build/data/h1.rvd"; do
  [ -e "$need" ] || { echo "make-gallery: no $need (build first: make build)" >&2; exit 2; }
done
command -v convert >/dev/null || { echo "make-gallery: ImageMagick's convert is missing" >&2; exit 2; }

# picture  program  moment (virtual ms)  what it shows
shots=(
  "01-greeting        game   400    the greeting on the text screen"
  "02-title           game   4030   the first title picture, faded in"
  "03-start-menu      game   14900  the start menu, go on selected"
  "04-help            game   23000  the help page"
  "05-sound-menu      game   33990  the sound menu, sound on selected"
  "06-room-1          game   65800  room 1 in the new game: a shot in flight over two slimes"
  "07-room-3          game   91400  room 3, the cave: a shot in flight, two slimes on patrol"
  "08-room-7          game   120200 room 7, the fire room: a shot in flight and the armoured beetle"
  "09-new-game-prompt game   63000  the new-game prompt after the hero fell in room 1"
  "10-closing         game   137450 the closing animation: THE END over the castle"
  "11-intro           intro  17100  the intro's scene: runner, slime, bat and balloon"
)

# The machine's settings are the defaults, whatever the caller's environment holds.
while read -r setting; do unset "$setting"; done < <(compgen -e | grep '^BORVIK_' || true)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs one program headless in the data folder with its shot times; checks its exit code.
run() {
  local program=$1 input=$2 expected=$3 times=()
  for s in "${shots[@]}"; do
    read -r _ p moment _ <<<"$s"
    [ "$p" = "$program" ] && times+=("$moment")
  done
  mkdir -p "$work/$program"
  local code=0
  (cd "$build/data" && env BORVIK_HOST=headless BORVIK_INPUT="$input" BORVIK_OUT="$work/$program" \
     BORVIK_SHOT_AT="$(IFS=,; echo "${times[*]}")" BORVIK_TIME=12:00:00 "$build/bin/$program" >/dev/null) || code=$?
  if [ "$code" != "$expected" ]; then
    echo "make-gallery: $program ended with exit code $code, not $expected: the script no longer reaches its end" >&2
    exit 1
  fi
}
run game "$keys" 0
grep -q '"name":"h1.rvd","ok":true' "$work/game/trace.jsonl" ||
  { echo "make-gallery: the game never reached its closing animation" >&2; exit 1; }
run intro "" 0

for s in "${shots[@]}"; do
  read -r name program moment _ <<<"$s"
  # Nearest-neighbour doubling of 320 x 200; no time stamps in the file.
  convert "$work/$program/shot-$moment.png" -filter point -resize 640x400 +set date:create +set date:modify \
    -define png:exclude-chunks=date,time "$out/$name.png"
  echo "$out/$name.png"
done
