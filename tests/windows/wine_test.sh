#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The Windows download under Wine, unpacked where a player might: the same outputs as the Linux build, the launcher's folders, the window.
#
#   tests/windows/wine_test.sh NATIVE_BUILD ZIP WON_SCRIPT_TOOL XCLIENT WORK
#
# The zip is unpacked into WORK/"Spiele Ö" (a space and a letter beyond
# ASCII), in a fresh Wine prefix of WORK's own. Then:
#   - the gallery walk, the intro and the won game, headless, run by game.exe
#     and intro.exe in the download's data folder, write trace.jsonl, final.*,
#     the screenshots and speaker.wav byte for byte as NATIVE_BUILD's game and
#     intro do in its data folder; so does the launcher, borvik2.exe
#     --headless --replay, against the Linux launcher;
#   - borvik2.exe is a windowed program (no console window from the Start
#     menu), the others console programs;
#   - borvik2-fliplay.exe headless, and the asset set and an animation's
#     pictures that borvik2-assetkit.exe writes, are the Linux tools' byte for byte;
#   - a started program gets its arguments as they were given (spaces, quotes,
#     backslashes, letters beyond ASCII);
#   - the launcher reads %APPDATA%\borvik2\borvik2.conf, records into Saved
#     Games\borvik2\recordings;
#   - in a window on a virtual X display the greeting shows with the drawn
#     icon as the window's, the space bar passes it, F5 saves the state into
#     Saved Games\borvik2\states, F12 writes a screenshot into
#     Pictures\borvik2, F10 ends the run (exit code 0) and the window's size
#     is kept in %LOCALAPPDATA%\borvik2\window.conf.
# Prints one line a check and "N passed, M failed"; exit code 1 when one failed.
set -uo pipefail

build=$(cd "$1" && pwd)
zip=$2
won_tool=$3
xclient=$4
work=$5
[ -f "$zip" ] || { echo "no download $zip: make windows first" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
export WINEPREFIX="$work/prefix" WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
while read -r setting; do unset "$setting"; done < <(compgen -e | grep '^BORVIK_' || true)

passed=0
failed=0
check() {  # NAME, then the command whose success is the check
  local name=$1 started=$SECONDS
  shift
  if "$@"; then
    echo "ok      $name ($((SECONDS - started)) s)"
    passed=$((passed + 1))
  else
    echo "FAILED  $name ($((SECONDS - started)) s)"
    failed=$((failed + 1))
  fi
}

started=$SECONDS
timeout 300 wineboot -i >"$work/wineboot.txt" 2>&1 || { echo "wineboot failed:" >&2; cat "$work/wineboot.txt" >&2; exit 1; }
echo "a fresh Wine prefix in $((SECONDS - started)) s"
# A Linux path as Wine's programs see it: the whole file system is drive Z:.
win() { local p=$1; [ -z "$p" ] || printf 'Z:%s' "${p//\//\\}"; }
# A Known Folder of the prefix's user, as a Linux path.
# On a busy machine Wine at times fails to start cmd ("ShellExecuteEx failed:
# Internal error") and the answer is empty: asked again, up to five times.
known() {
  local tries answer=""
  for tries in 1 2 3 4 5; do
    answer=$(winepath -u "$(wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r')" 2>/dev/null)
    [ -n "$answer" ] && [ -d "$answer" ] && break
    answer=""
    sleep 1
  done
  [ -n "$answer" ] || echo "cannot find %$1% in the prefix" >&2
  printf '%s' "$answer"
}

place="$work/Spiele Ö"
mkdir -p "$place"
unzip -q "$zip" -d "$place"
folder=$(find "$place" -mindepth 1 -maxdepth 1 -type d | head -n 1)
out="$place/out"
mkdir -p "$out"

"$won_tool" "$work/won.game"
# The gallery's script and screenshot moments (tools/dev/gallery).
gallery_keys="$build/../tools/dev/gallery/game.keys"
[ -f "$gallery_keys" ] || gallery_keys=$(cd "$(dirname "$0")/../../tools/dev/gallery" && pwd)/game.keys

# same NAME PROGRAM SCRIPT TIMEOUT_MS SHOTS: the Linux program and the .exe, then every file compared.
same() {
  local name=$1 program=$2 script=$3 timeout=$4 shots=$5 linux_code=0 windows_code=0
  local settings=(BORVIK_HOST=headless BORVIK_TIMEOUT_MS="$timeout" BORVIK_TIME=12:00:00)
  [ -n "$shots" ] && settings+=(BORVIK_SHOT_AT="$shots")
  (cd "$build/data" && env "${settings[@]}" BORVIK_INPUT="$script" BORVIK_OUT="$work/linux-$name" \
     "$build/bin/$program" >"$work/linux-$name.txt" 2>&1) || linux_code=$?
  (cd "$folder/data" && env "${settings[@]}" BORVIK_INPUT="$(win "$script")" BORVIK_OUT="$(win "$out/$name")" \
     timeout 600 wine "$folder/$program.exe" >"$work/windows-$name.txt" 2>&1) || windows_code=$?
  [ "$linux_code" = "$windows_code" ] && [ -s "$out/$name/trace.jsonl" ] && diff -r "$work/linux-$name" "$out/$name" >&2
}
check "the gallery walk: the same files as the Linux game's" \
  same gallery game "$gallery_keys" 600000 "400,4030,14900,23000,33990,65800,91400,120200,63000,137450"
check "the intro: the same files as the Linux intro's" same intro intro "" 600000 "17100"
check "the won game: the same files as the Linux game's" same won game "$work/won.game" 900000 ""

# The launcher: the intro without keys, then the won game, headless, as the Linux launcher.
launcher_same() {
  cp "$work/won.game" "$place/won.game"
  BORVIK_TIMEOUT_MS=900000 "$build/bin/borvik2" --data "$build/data" --headless "$work/linux-launcher" \
    --replay "$work/won" >/dev/null 2>&1
  local linux_code=$?
  (cd "$place" && BORVIK_TIMEOUT_MS=900000 timeout 600 wine "$folder/borvik2.exe" --headless "$(win "$out/launcher")" \
     --replay "$(win "$place/won")" >/dev/null 2>&1)
  local windows_code=$?
  [ "$linux_code" = "$windows_code" ] && [ -s "$out/launcher/game/trace.jsonl" ] &&
    diff -r "$work/linux-launcher" "$out/launcher" >&2
}
# What Windows starts them as: the launcher a windowed program (no console
# window of its own from the Start menu), the others console programs.
subsystems() {
  local program want got
  for program in borvik2:GUI intro:CUI game:CUI borvik2-fliplay:CUI borvik2-assetkit:CUI; do
    want=${program#*:}
    got=$(x86_64-w64-mingw32-objdump -p "$folder/${program%:*}.exe" | sed -n 's/^Subsystem.*(Windows \(.*\))/\1/p')
    [ "$got" = "$want" ] || { echo "${program%:*}.exe: $got, not $want" >&2; return 1; }
  done
}
check "borvik2.exe is a windowed program, the others console programs" subsystems

# The modders' tools: fliplay headless, the asset kit's whole set and an animation's pictures.
fliplay_same() {
  (cd "$build/data" && BORVIK_HOST=headless BORVIK_OUT="$work/linux-fliplay" BORVIK_TIMEOUT_MS=600000 \
     "$build/bin/fliplay" h1.rvd >/dev/null 2>&1)
  (cd "$folder/data" && BORVIK_HOST=headless BORVIK_OUT="$(win "$out/fliplay")" BORVIK_TIMEOUT_MS=600000 \
     timeout 300 wine "$folder/borvik2-fliplay.exe" h1.rvd >/dev/null 2>&1)
  [ -s "$out/fliplay/trace.jsonl" ] && diff -r "$work/linux-fliplay" "$out/fliplay" >&2
}
check "borvik2-fliplay.exe: the same files as the Linux fliplay's" fliplay_same
assetkit_same() {
  "$build/bin/assetkit" generate "$work/linux-set" >/dev/null &&
    "$build/bin/assetkit" animation decode "$build/data/h1.rvd" "$work/linux-frames" >/dev/null &&
    timeout 300 wine "$folder/borvik2-assetkit.exe" generate "$(win "$out/set")" >/dev/null 2>&1 &&
    echo "left over" >"$out/set/kel1.kel" &&
    # Again over the files it wrote: the whole-file writer replaces each (MoveFileExW).
    timeout 300 wine "$folder/borvik2-assetkit.exe" generate "$(win "$out/set")" >/dev/null 2>&1 &&
    timeout 300 wine "$folder/borvik2-assetkit.exe" animation decode "$(win "$folder/data/h1.rvd")" \
      "$(win "$out/frames")" >/dev/null 2>&1 &&
    [ -s "$out/set/borvik2.manifest" ] && [ -s "$out/frames/frame001.png" ] &&
    diff -r "$work/linux-set" "$out/set" >&2 && diff -r "$work/linux-frames" "$out/frames" >&2
}
check "borvik2-assetkit.exe: the same asset set (written twice) and animation pictures as the Linux asset kit's" \
  assetkit_same

# The spawner's command lines, from the folder with the space and the letter.
quoting() {
  cp "$(dirname "$zip")/tree/bin/spawn_probe.exe" "$place/"
  (cd "$place" && timeout 300 wine "$place/spawn_probe.exe" >"$work/spawn-probe.txt" 2>&1)
}
check "arguments reach a started program as they were given (quoting)" quoting
check "the launcher's headless replay: the same files as the Linux launcher's" launcher_same

appdata=$(known APPDATA)
localappdata=$(known LOCALAPPDATA)
profile=$(known USERPROFILE)
# The settings file in the roaming application data.
config_read() {
  mkdir -p "$appdata/borvik2"
  printf '[sound]\nvolume = 37\n' >"$appdata/borvik2/borvik2.conf"
  wine "$folder/borvik2.exe" --print-config 2>/dev/null | tr -d '\r' >"$work/print-config.txt"
  grep -qx 'volume = 37' "$work/print-config.txt"
}
check "the launcher reads %APPDATA%\\borvik2\\borvik2.conf" config_read
# A recording by name goes into Saved Games.
records() {
  (cd "$place" && BORVIK_TIMEOUT_MS=2000 timeout 300 wine "$folder/borvik2.exe" --no-intro --headless "$(win "$out/record")" \
     --record mine >/dev/null 2>&1)
  [ -s "$profile/Saved Games/borvik2/recordings/mine.game" ]
}
check "a recording by name lands in Saved Games\\borvik2\\recordings" records

# The window on a virtual X display of its own.
window_run() {
  local display_file="$work/display.txt"
  # The prefix's server and desktop started without a display: a new one for the window.
  wineserver -w
  # Started as tests/e2e/virtual_display.h starts it, -noreset above all: an X
  # server resets when its last client leaves, and a reset drops a connection
  # still being set up, so Wine's window opening just as one of the
  # screenshots below ends found no display.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$display_file" 2>"$work/xvfb.txt" &
  local xvfb=$!
  for _ in $(seq 1500); do [ -s "$display_file" ] && break; sleep 0.02; done
  export DISPLAY=":$(cat "$display_file")"
  (cd "$place" && timeout 300 wine "$folder/borvik2.exe" --no-intro --scale 2 >"$work/window.out" 2>"$work/window.err")&
  local run=$!
  # The greeting waits for the space bar: its picture, then the key, the game's title, a screenshot, the quit key.
  local shown=1
  for _ in $(seq 600); do
    sleep 0.1
    import -window root png:- 2>/dev/null | convert png:- -trim +repage "$work/greeting.png" 2>/dev/null || continue
    [ "$(identify -format %wx%h "$work/greeting.png" 2>/dev/null)" != 1x1 ] && shown=0 && break
  done
  xprop -name "Borvik 2" -notype 32c _NET_WM_ICON >"$work/icon.txt" 2>/dev/null
  "$xclient" key space >/dev/null 2>&1
  # The screen changes (the title fades in), however long a loaded machine takes.
  for _ in $(seq 600); do
    sleep 0.1
    import -window root png:- 2>/dev/null | convert png:- -trim +repage "$work/after-space.png" 2>/dev/null || continue
    cmp -s "$work/greeting.png" "$work/after-space.png" || break
  done
  "$xclient" key F5 sleep 1000 key F12 sleep 1000 key F10 gone >/dev/null 2>&1
  wait $run
  local code=$?
  kill $xvfb 2>/dev/null
  wait $xvfb 2>/dev/null
  wineserver -w
  unset DISPLAY
  tr -d '\r' <"$work/window.out" >"$work/window.txt"
  [ $shown = 0 ] && [ $code = 0 ] && grep -q 'Press \[space\] for begin' "$work/window.txt" &&
    ! cmp -s "$work/greeting.png" "$work/after-space.png"
}
check "the window shows the greeting, the space bar passes it, F10 ends the run" window_run
screenshot_kept() {
  local shot
  shot=$(find "$profile/Pictures/borvik2" -name 'borvik2-*.png' 2>/dev/null | head -n 1)
  [ -n "$shot" ] && [ "$(identify -format %wx%h "$shot")" = 320x200 ]
}
# The window's icon (Wine gives the X window the program's icon resource) is
# the drawn 32 x 32 icon, pixel for pixel as ImageMagick reads the PNG (ARGB).
icon_drawn() {
  local drawn="$build/icons/hicolor/32x32/apps/borvik2.png"
  sed 's/.*= //; s/, /\n/g' "$work/icon.txt" | head -n 1026 >"$work/icon-window.txt"
  { echo 32; echo 32; convert "$drawn" -depth 8 RGBA:- | od -An -v -tu1 | tr -s ' ' '\n' | grep -v '^$' |
      awk '{ v[NR % 4] = $1; if (NR % 4 == 0) printf "%u\n", v[0] * 16777216 + v[1] * 65536 + v[2] * 256 + v[3] }'
  } >"$work/icon-drawn.txt"
  [ -s "$drawn" ] && cmp -s "$work/icon-window.txt" "$work/icon-drawn.txt"
}
check "the window's icon is the drawn icon" icon_drawn
check "F12 writes the screenshot into Pictures\\borvik2" screenshot_kept
check "F5 saves the state into Saved Games\\borvik2\\states" test -s "$profile/Saved Games/borvik2/states/game.state"
check "the window's size is kept in %LOCALAPPDATA%\\borvik2\\window.conf" \
  grep -q '^width = 640$' "$localappdata/borvik2/window.conf"

wineserver -w
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
