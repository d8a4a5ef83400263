#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every relative link of the given Markdown files must lead somewhere: the file or folder it names
# exists, and a "#section" after a Markdown file names one of its headings. Links to web pages and
# mail addresses are left alone; code spans and fenced code blocks hold no links.
#
#   check_links.sh FILE.md...
#
# Prints "FILE:LINE: TARGET: why" for each broken link and exits 1 when there is one.
set -uo pipefail

# Markdown links of a file, one "LINE<TAB>TARGET" a line: inline links and images [..](target),
# reference definitions [..]: target, and HTML src="..." / href="...".
links() {
  awk '
    /^[ \t]*(```|~~~)/ { fenced = !fenced; next }
    fenced { next }
    {
      line = $0
      gsub(/`[^`]*`/, "", line)
      if (match(line, /^[ \t]*\[[^]]+\]:[ \t]*[^ \t]+/)) {
        def = substr(line, RSTART, RLENGTH)
        sub(/^[ \t]*\[[^]]+\]:[ \t]*/, "", def)
        print NR "\t" def
      }
      rest = line
      while (match(rest, /\]\([^)]*\)/)) {
        print NR "\t" substr(rest, RSTART + 2, RLENGTH - 3)
        rest = substr(rest, RSTART + RLENGTH)
      }
      rest = line
      while (match(rest, /(src|href)="[^"]*"/)) {
        t = substr(rest, RSTART, RLENGTH)
        sub(/^[a-z]+="/, "", t)
        print NR "\t" substr(t, 1, length(t) - 1)
        rest = substr(rest, RSTART + RLENGTH)
      }
    }' "$1"
}

# The anchors of a Markdown file's headings as the usual renderers make them: lower case, spaces to
# hyphens, punctuation other than hyphens and underscores dropped.
anchors() {
  awk '
    /^[ \t]*(```|~~~)/ { fenced = !fenced; next }
    fenced { next }
    /^#+[ \t]/ {
      h = $0
      sub(/^#+[ \t]+/, "", h)
      sub(/[ \t]+#*[ \t]*$/, "", h)
      h = tolower(h)
      gsub(/[^a-z0-9 _-]/, "", h)
      gsub(/ /, "-", h)
      print h
    }' "$1"
}

status=0
broken() {
  echo "$1:$2: $3: $4"
  status=1
}

for file in "$@"; do
  if [ ! -f "$file" ]; then
    echo "$file: no such file"
    status=1
    continue
  fi
  dir=$(dirname "$file")
  while IFS=$'\t' read -r line target; do
    link=$target
    target=${target#<}
    target=${target%%>*}
    target=${target%% *}  # a title after the address
    case $target in
      '' | [a-zA-Z]*:*) continue ;;  # a scheme: https:, mailto:, file:
      \#*) target=$(basename "$file")$target ;;  # a section of the page itself
    esac
    fragment=
    [[ $target == *#* ]] && fragment=${target#*#}
    path=${target%%#*}
    path=${path%%\?*}
    path=${path//%20/ }
    if [[ $path == /* ]]; then
      broken "$file" "$line" "$link" "an absolute path (a reader's checkout is elsewhere)"
      continue
    fi
    if [ ! -e "$dir/$path" ]; then
      broken "$file" "$line" "$link" "no such file"
      continue
    fi
    if [ -n "$fragment" ] && [[ $path == *.md ]] && ! anchors "$dir/$path" | grep -qxF -- "$fragment"; then
      broken "$file" "$line" "$link" "no heading '#$fragment' in $path"
    fi
  done < <(links "$file")
done
exit $status
