#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs every libFuzzer target of a fuzz build for a bounded time, seeded from fuzz/corpus/<target>.
#
# Each target works in build/fuzz-runs/<target>/ (under the fuzz build's parent
# when it is elsewhere): a copy of its seeds, the log, and whatever input made
# it fail. A passing target's folder is removed; a failing one's is kept and
# its crash, leak, timeout or out-of-memory input printed with the command
# that reproduces it.
set -euo pipefail
dir=${1:-build/fuzz}
seconds=${2:-20}
root=$(cd "$(dirname "$0")/../.." && pwd)
shopt -s nullglob
targets=("$dir"/bin/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets built"
  exit 0
fi
runs=$(cd "$dir/.." && pwd)/fuzz-runs
mkdir -p "$runs"
status=0
for t in "${targets[@]}"; do
  name=$(basename "$t")
  seeds="$root/fuzz/corpus/${name#fuzz_}"
  work="$runs/$name"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work/corpus"/ 2>/dev/null || true
  echo "fuzzing $name for ${seconds}s"
  if ! "$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$work/artifacts/" "$work/corpus" > "$work/log" 2>&1; then
    echo "FAILED: $name"
    tail -40 "$work/log"
    for a in "$work"/artifacts/*; do
      echo "kept: $a"
      echo "reproduce: $t '$a'"
    done
    echo "log: $work/log"
    status=1
  else
    grep -E '^Done|stat::number_of_executed_units' "$work/log" | tail -1 || true
    rm -rf "$work"
  fi
done
rmdir "$runs" 2>/dev/null || true
exit $status
