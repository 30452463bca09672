#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time, seeded from fuzz/corpus/<target>.
set -euo pipefail
dir=${1:-build/fuzz}
seconds=${2:-20}
root=$(cd "$(dirname "$0")/.." && pwd)
shopt -s nullglob
targets=("$dir"/bin/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets built"
  exit 0
fi
status=0
for t in "${targets[@]}"; do
  name=$(basename "$t")
  seeds="$root/fuzz/corpus/${name#fuzz_}"
  work=$(mktemp -d)
  [ -d "$seeds" ] && cp -r "$seeds"/. "$work"/ 2>/dev/null || true
  echo "fuzzing $name for ${seconds}s"
  if ! "$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$work/" "$work" > "$work/log" 2>&1; then
    echo "FAILED: $name"; tail -40 "$work/log"; status=1
  else
    grep -E '^Done|stat::number_of_executed_units' "$work/log" | tail -1 || true
  fi
  rm -rf "$work"
done
exit $status
