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
# One awk over all the files (a process per file took over a minute on a small machine): the name of
# every file whose first three lines lack the tag; an empty file lacks it too.
mapfile -t sources < <(printf '%s\n' "${files[@]}" | grep -E '\.(cpp|h|cmake|sh|lua)$|CMakeLists\.txt$|^scripts/|^\.ci/' |
                       while IFS= read -r f; do [ -f "$f" ] && printf '%s\n' "$f"; done)
missing=0
while IFS= read -r f; do
  [ -n "$f" ] || continue
  echo "no licence line in the first three lines of $f"
  missing=$((missing + 1))
done < <(
  for f in "${sources[@]}"; do [ -s "$f" ] || printf '%s\n' "$f"; done
  [ "${#sources[@]}" -gt 0 ] && awk -v tag="$TAG" '
    FNR == 1 { if (seen && !ok) print name; seen = 1; ok = 0; name = FILENAME }
    FNR <= 3 && index($0, tag) { ok = 1 }
    FNR >= 3 { nextfile }
    END { if (seen && !ok) print name }' "${sources[@]}"
)
[ "$missing" -eq 0 ] && echo "every source file names its licence"
exit "$missing"
