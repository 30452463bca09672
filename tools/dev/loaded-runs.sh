#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Runs the README's `make test` again and again on loaded pairs of cores, to show that its signal does not flap.
#
#   tools/dev/loaded-runs.sh [CLONES] [RUNS] [WORK]
#
# Makes CLONES fresh clones of this repository's main under WORK (default
# /tmp/borvik-loaded), pins each to two cores of its own (taskset), with a busy
# loop beside it (one core's worth of load on the pair), and runs `make test JOBS=2` RUNS times in each
# (the first run builds the trees). Writes one line a run to WORK/runs.txt:
# clone, run, exit code, seconds; prints the counts at the end.
set -uo pipefail
clones=${1:-5}
runs=${2:-4}
work=${3:-/tmp/borvik-loaded}
root=$(cd "$(dirname "$0")/../.." && pwd)
cores=$(nproc)
if [ $((clones * 2)) -gt "$cores" ]; then
  echo "$clones clones need $((clones * 2)) cores; this machine has $cores" >&2
  exit 2
fi
rm -rf "$work"
mkdir -p "$work"
: > "$work/runs.txt"
busy=() testers=()
for c in $(seq 0 $((clones - 1))); do
  pair="$((2 * c)),$((2 * c + 1))"
  git clone -q --branch main "$root" "$work/clone-$c"
  taskset -c "$pair" sh -c 'while :; do :; done' &
  busy+=($!)
  (
    cd "$work/clone-$c"
    for r in $(seq 1 "$runs"); do
      start=$(date +%s)
      taskset -c "$pair" make test JOBS=2 > "$work/clone-$c.run-$r.log" 2>&1
      rc=$?
      echo "clone $c run $r exit $rc seconds $(( $(date +%s) - start ))" >> "$work/runs.txt"
    done
  ) &
  testers+=($!)
done
wait "${testers[@]}"
kill "${busy[@]}" 2>/dev/null
cat "$work/runs.txt"
echo "runs: $(wc -l < "$work/runs.txt"), failed: $(grep -vc ' exit 0 ' "$work/runs.txt")"
