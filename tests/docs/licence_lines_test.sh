#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source, header, build and script file names its licence near its top, as LICENSE grants
# it, so a file copied out of the tree still says under what terms.
set -uo pipefail
ROOT=$1
TAG='SPDX-License-Identifier: GPL-3.0-or-later'
cd "$ROOT" || exit 1
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files)
else
  mapfile -t files < <(find . -path ./build -prune -o -type f -print | sed 's|^\./||')
fi
grep -q 'GNU GENERAL PUBLIC LICENSE' LICENSE && grep -q 'Version 3' LICENSE || { echo "LICENSE is not the GPL version 3 text"; exit 1; }
missing=0
for f in "${files[@]}"; do
  case $f in
    *.cpp|*.h|*.cmake|*.sh|*.lua|*CMakeLists.txt|scripts/*|.ci/*) ;;
    *) continue ;;
  esac
  [ -f "$f" ] || continue
  if ! head -n 3 "$f" | grep -qF "$TAG"; then
    echo "no licence line in the first three lines of $f"
    missing=$((missing + 1))
  fi
done
[ "$missing" -eq 0 ] && echo "every source file names its licence"
exit "$missing"
