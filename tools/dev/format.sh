#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Applies the house style (.clang-format) to every C++ source of the tree, or with --check lists the files that differ.
#
#   tools/dev/format.sh            # rewrites the files in place
#   tools/dev/format.sh --check    # changes nothing; exit 1 when a file differs
#   tools/dev/format.sh FILE...    # only these files
#
# Only files git tracks are touched (nothing in build/); clang-format comes from
# Debian's clang-format package.
set -euo pipefail
cd "$(dirname "$0")/../.."
check=0
if [ "${1:-}" = "--check" ]; then
  check=1
  shift
fi
command -v clang-format >/dev/null || { echo "format.sh: clang-format is not installed (apt-get install clang-format)" >&2; exit 2; }
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi
if [ "$check" = 1 ]; then
  differ=0
  for f in "${files[@]}"; do
    if ! clang-format --style=file "$f" | cmp -s - "$f"; then
      echo "$f"
      differ=1
    fi
  done
  exit "$differ"
fi
clang-format --style=file -i "${files[@]}"
