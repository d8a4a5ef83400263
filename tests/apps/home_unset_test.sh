#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Where the programs keep their files when HOME is unset (and every XDG and CORVAN folder variable
# with it): all of them in the account's home from the password database, the same files as with
# HOME naming that folder, and nothing in the folder they were started from; with no home in the
# password database either, they refuse and write nothing. The password database is the test's
# own, bind-mounted over /etc/passwd in a mount namespace of the test's, so the machine's homes are
# never touched. Needs root or unprivileged user namespaces; skipped without.
# Usage: home_unset_test.sh CORVAN CORVAN_RENDER
set -uo pipefail
[ $# -eq 2 ] || { echo "usage: $0 CORVAN CORVAN_RENDER" >&2; exit 2; }

source "$(dirname "$0")/mount_namespace.sh"
in_mount_namespace "$0" "$@"
corvan=$(realpath "$1")
render=$(realpath "$2")
fail() { echo "FAIL: $*" >&2; exit 1; }
say() { printf '== %s\n' "$*"; }

# This account's entry with the home given.
account() {
  awk -F: -v uid="$(id -u)" -v home="$1" 'BEGIN { OFS = ":" } $3 == uid { $6 = home; print; found = 1 }
    END { if (!found) print "tester:x:" uid ":" uid "::" home ":/bin/sh" }' /etc/passwd >"$WORK/passwd"
}
account "$WORK/account"
mount --bind "$WORK/passwd" /etc/passwd || fail "cannot mount the test's password database"
[ "$(getent passwd "$(id -u)" | cut -d: -f6)" = "$WORK/account" ] || fail "the test's password database is not read"

# Nothing of the test's environment names a folder.
while read -r name; do unset "$name"; done < <(compgen -e | grep -E '^(CORVAN_|XDG_)' || true)
unset HOME

# Both programs as a user runs them for the first time; their output goes outside the folders.
run() {
  local where=$1
  mkdir -p "$where"
  (cd "$where" && "$corvan" --headless --size 320x200 --frames 3) >"$WORK/app.log" 2>&1 || return 1
  (cd "$where" && "$render" --preset "BASSES/ANALOG BASS" --seconds 0.2 -o "$WORK/out.wav") >"$WORK/render.log" 2>&1 || return 1
  (cd "$where" && "$render" --list-presets) >"$WORK/list.log" 2>&1 || return 1
}
kept() { (cd "$1" && find . -path '*corvan*' | sort); }

say "HOME=$WORK/home"
HOME=$WORK/home run "$WORK/cwd-home" || { cat "$WORK"/*.log; fail "the programs failed with HOME set"; }
kept "$WORK/home" >"$WORK/with-home.txt"
grep -q . "$WORK/with-home.txt" || fail "nothing was kept in the home"
say "kept: $(grep -c . "$WORK/with-home.txt") files and folders, in $(cut -d/ -f2-3 "$WORK/with-home.txt" | sort -u | tr "\n" " ")"

say "HOME unset, the account's home $WORK/account"
run "$WORK/cwd" || { cat "$WORK"/*.log; fail "the programs failed with HOME unset"; }
[ -z "$(ls -A "$WORK/cwd")" ] || { ls -AR "$WORK/cwd"; fail "files were written into the working folder"; }
kept "$WORK/account" >"$WORK/without-home.txt"
diff -u "$WORK/with-home.txt" "$WORK/without-home.txt" || fail "not the same files in the account's home as with HOME"

say "HOME unset, no home in the password database"
account ""
rm -rf "$WORK/cwd" && mkdir "$WORK/cwd"
(cd "$WORK/cwd" && "$corvan" --headless --size 320x200 --frames 3) >"$WORK/app.log" 2>&1 && fail "corvan ran without a home"
grep -q "no home folder" "$WORK/app.log" || { cat "$WORK/app.log"; fail "corvan did not say why it refused"; }
(cd "$WORK/cwd" && "$render" --preset "BASSES/ANALOG BASS" --seconds 0.2 -o "$WORK/none.wav") >"$WORK/render.log" 2>&1 &&
  fail "corvan-render rendered without a home"
grep -q "no home folder" "$WORK/render.log" || { cat "$WORK/render.log"; fail "corvan-render did not say why it refused"; }
[ -z "$(ls -A "$WORK/cwd")" ] || { ls -AR "$WORK/cwd"; fail "files were written into the working folder"; }
say "every file in the account's home, or none"
