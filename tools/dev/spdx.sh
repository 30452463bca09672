#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Puts the licence's SPDX line at the head of every source file of the tree (C++, JavaScript, CMake, make and shell files); files that have it keep it.
#
#   tools/dev/spdx.sh            # adds the line where it is missing
#   tools/dev/spdx.sh --check    # changes nothing; lists the files without it, exit 1 when there are any
#
# The line comes first, above the file's purpose line; in a script it comes
# right after the #! line. Only files git tracks are touched.
set -euo pipefail

# The script marks itself too: bash reads a script as it runs, so all of it is
# read (this function and the line that calls it and exits) before any file changes.
main() {
  cd "$(dirname "$0")/../.."
  readonly kId="SPDX-License-Identifier: GPL-2.0-or-later"
  check=0
  [ "${1:-}" = "--check" ] && check=1

  # The comment that carries the line in a file of this name.
  comment_of() {
    case "$1" in
      *.cpp | *.h | *.js) echo "// $kId" ;;
      *.sh | *.cmake | *.mk | */CMakeLists.txt | CMakeLists.txt | Makefile) echo "# $kId" ;;
      *) return 1 ;;
    esac
  }

  missing=0
  while IFS= read -r f; do
    line=$(comment_of "$f") || continue
    [[ $(head -n 2 "$f") == *SPDX-License-Identifier:* ]] && continue
    if [ "$check" = 1 ]; then
      echo "$f"
      missing=1
      continue
    fi
    tmp=$(mktemp)
    if [[ $(head -n 1 "$f") == '#!'* ]]; then
      { head -n 1 "$f"; echo "$line"; tail -n +2 "$f"; } >"$tmp"
    else
      { echo "$line"; cat "$f"; } >"$tmp"
    fi
    # Keep the file's mode (scripts stay executable).
    cat "$tmp" >"$f"
    rm -f "$tmp"
  done < <(git ls-files)
  return "$missing"
}

main "$@"; exit $?
