#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The manual pages against the programs: every option --help prints is in the page's OPTIONS with
# the same argument and none more, the page has its sections, and groff (and man, where it is
# installed) formats it without a warning.
#   manpages_test.sh MAN_DIR PROGRAM_PATH...
set -uo pipefail
MAN_DIR=$1
shift
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# "-o, --output OUT.wav" for every option line of --help: two spaces, a dash, the form up to two
# spaces or the end of the line.
help_forms() {
  "$1" --help | sed -n 's/^  \(-[^ ].*\)$/\1/p' | sed 's/  .*$//'
}
# The tag of every .TP in the page's OPTIONS section, fonts dropped and minus signs as typed.
page_forms() {
  awk '/^\.SH /{ inopt = ($0 == ".SH OPTIONS") } inopt && tag { print; tag = 0 } inopt && /^\.TP/{ tag = 1 }' "$1" |
    sed -e 's/\\f[BIRP]//g' -e 's/\\-/-/g'
}

for exe in "$@"; do
  name=$(basename "$exe")
  page="$MAN_DIR/$name.1"
  if [ ! -s "$page" ]; then fail "$name: no page $page"; continue; fi
  helped=$(help_forms "$exe" | sort)
  paged=$(page_forms "$page" | sort)
  [ -n "$helped" ] || fail "$name: --help lists no option"
  missing=$(comm -23 <(echo "$helped") <(echo "$paged"))
  extra=$(comm -13 <(echo "$helped") <(echo "$paged"))
  [ -z "$missing" ] || fail "$name: in --help, not in the page (or with another argument): $missing"
  [ -z "$extra" ] || fail "$name: in the page, not in --help: $extra"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES "SEE ALSO"; do
    grep -qx ".SH $section" "$page" || fail "$name: no section $section"
  done
  # The whatis line: "name \- summary".
  grep -A1 -x '.SH NAME' "$page" | tail -1 | grep -q "^${name//-/\\\\-} \\\\- " || fail "$name: NAME is not 'name \\- summary'"
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "$name: groff warns: $warnings"
  if command -v man >/dev/null; then
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$name: man warns: $warnings"
  fi
done
[ "$failures" -eq 0 ] && echo "manual pages: the options of --help, the sections, no warnings"
exit "$failures"
