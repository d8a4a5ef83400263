#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The README's and docs/'s links lead somewhere, and the checker that says so finds what it should:
# a table of one-line pages against a small tree, then the project's own pages.
#
#   doc_links_test.sh SOURCE_DIR
set -uo pipefail
ROOT=$1
CHECK=$(dirname "$0")/check_links.sh
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

mkdir -p "$WORK/docs/images" "$WORK/docs/sub folder" "$WORK/Resources"
printf '# Guide\n\n## Playing it: `corvan`\n\n```\n## not a heading\n```\n\n## What it does not do\n' >"$WORK/docs/GUIDE.md"
: >"$WORK/docs/images/panel.png"
: >"$WORK/Resources/manual.html"

failures=0
# expected status (0 or 1) <TAB> the page's text
while IFS=$'\t' read -r want text; do
  printf '%b\n' "${text//@WORK@/$WORK}" >"$WORK/README.md"
  out=$(bash "$CHECK" "$WORK/README.md")
  got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAIL: exit $got, expected $want for: $text"
    echo "$out"
    failures=$((failures + 1))
  fi
done <<'CASES'
0	See [the guide](docs/GUIDE.md) and ![the panel](docs/images/panel.png).
0	A folder: [images](docs/images/), one with a space: [sub](docs/sub%20folder), <docs/GUIDE.md> in angle brackets: [g](<docs/GUIDE.md>)
0	[sections](docs/GUIDE.md#playing-it-corvan) and [limits](docs/GUIDE.md#what-it-does-not-do "title")
0	[web](https://example.org/x) [mail](mailto:a@example.org) [file](file:///usr/share/doc)
0	A section here: [top](#title)\n# Title
0	`[in code](docs/MISSING.md)` and\n```\n[fenced](docs/MISSING.md)\n```
0	<img src="docs/images/panel.png" width="600"> [m](Resources/manual.html)
0	[ref]: docs/GUIDE.md
1	[missing](docs/MISSING.md)
1	![missing picture](docs/images/none.png)
1	[a link](docs/GUIDE.md) then [one broken](docs/guide.md)
1	[no such section](docs/GUIDE.md#not-a-heading)
1	[a section of this page that is not here](#nowhere)\n# Title
1	[absolute, though it exists here](@WORK@/docs/GUIDE.md)
1	<img src="docs/images/gone.png">
1	[ref]: docs/GONE.md
CASES

# The project's own pages.
shopt -s nullglob
pages=("$ROOT/README.md" "$ROOT"/docs/*.md)
if ! bash "$CHECK" "${pages[@]}"; then
  echo "FAIL: broken links in the project's pages (above)"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo "all links lead somewhere"
exit $((failures > 0))
