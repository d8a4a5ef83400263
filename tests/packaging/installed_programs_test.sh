#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The programs as installed, on their own: from a prefix that `cmake --install` fills (or the /usr
# of an unpacked package), with the source and build trees hidden behind empty tmpfs mounts in a
# mount namespace of the test's own and a home that has never seen Corvan, corvan-render renders
# a factory preset and corvan starts headless and quits. Both must find their resources in
# PREFIX/share/corvan, from their own place: no path of the build is compiled into them.
# Usage: installed_programs_test.sh SOURCE_DIR BUILD_DIR (--install CMAKE | --prefix PREFIX)
set -uo pipefail
[ $# -eq 4 ] || { echo "usage: $0 SOURCE_DIR BUILD_DIR (--install CMAKE | --prefix PREFIX)" >&2; exit 2; }
source_dir=$(realpath "$1")
build_dir=$(realpath "$2")
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
say() { printf '== %s\n' "$*"; }

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: hiding the source and build trees takes a mount namespace, which needs root"
  exit 77
fi

case $3 in
  --install)
    prefix=$WORK/prefix
    say "$4 --install $build_dir --prefix $prefix"
    "$4" --install "$build_dir" --prefix "$prefix" >"$WORK/install.log" 2>&1 ||
      { tail -20 "$WORK/install.log"; fail "cmake --install failed"; } ;;
  --prefix) prefix=$(realpath "$4") ;;
  *) fail "unknown mode '$3'" ;;
esac
for f in bin/corvan-render share/corvan/CorvanPlugin.xml share/corvan/presets; do
  [ -e "$prefix/$f" ] || fail "not installed: $prefix/$f"
done

# The trees, less one inside the other (hidden with it, and not there to mount on once it is).
trees=()
for t in "$source_dir" "$build_dir"; do
  inside=0
  for u in "$source_dir" "$build_dir"; do
    case $t in "$u"/*) inside=1 ;; esac
  done
  [ "$inside" -eq 1 ] || trees+=("$t")
done
case $prefix/ in
  "$source_dir"/* | "$build_dir"/*) fail "the prefix $prefix lies inside a tree that is hidden" ;;
esac
hide='n=$1; shift; while [ "$n" -gt 0 ]; do mount -t tmpfs -o size=1m corvan-hidden "$1" || exit 97; shift; n=$((n - 1)); done; exec "$@"'
hidden() { unshare -m -- sh -c "$hide" sh "${#trees[@]}" "${trees[@]}" "$@"; }
hidden sh -c 'for d; do [ -z "$(ls -A "$d")" ] || exit 1; done' sh "${trees[@]}" ||
  fail "the trees ${trees[*]} cannot be hidden in a mount namespace"
say "the programs run with ${trees[*]} hidden"

# Nothing of the test's environment points the programs anywhere.
while read -r name; do unset "$name"; done < <(compgen -e | grep -E '^(CORVAN_|XDG_)' || true)
export HOME=$WORK/home
mkdir -p "$HOME"
cd "$HOME" || exit 1

say "corvan-render --preset 'BASSES/ANALOG BASS' --seconds 1"
hidden "$prefix/bin/corvan-render" --preset "BASSES/ANALOG BASS" --seconds 1 -o "$WORK/bass.wav" \
  >"$WORK/render.out" 2>"$WORK/render.err"
status=$?
cat "$WORK/render.out" "$WORK/render.err"
[ "$status" -eq 0 ] || fail "the installed corvan-render exited with $status"
grep -q "^wrote $WORK/bass.wav: .*peak" "$WORK/render.out" || fail "no summary of the render"
grep -q -i "silent" "$WORK/render.out" && fail "the installed corvan-render rendered silence"
grep -q -i -E "could not read|cannot read|missing" "$WORK/render.err" && fail "the installed corvan-render missed files"
[ -f "$HOME/.local/share/corvan/shared/presets/BASSES/ANALOG BASS.crvp" ] ||
  fail "the factory presets were not set up in the fresh home"

if [ -x "$prefix/bin/corvan" ]; then
  say "corvan --headless --frames 3"
  hidden "$prefix/bin/corvan" --headless --frames 3 >"$WORK/app.out" 2>"$WORK/app.err"
  status=$?
  cat "$WORK/app.out" "$WORK/app.err"
  [ "$status" -eq 0 ] || fail "the installed corvan exited with $status"
  grep -q -i -E "resources are missing|could not read|cannot read" "$WORK/app.err" && fail "the installed corvan missed files"
fi
say "the installed programs find their resources in $prefix/share/corvan"
