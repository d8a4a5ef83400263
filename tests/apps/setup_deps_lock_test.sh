#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/setup-deps against a package lock held by another apt-get or dpkg: a fake apt-get on the
# PATH says what the real one says while the lock is taken. The script waits and retries a bounded
# number of times with a message of its own, and passes any other apt error on as it is. Also which
# packages it asks for: the test tools only with --test, the packaging tools only with --package, only
# the engine's needs with --engine.
set -uo pipefail
SCRIPT=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/bin"
# Every package reads as missing; sudo (a run without root) runs the command as it is.
printf '#!/bin/sh\nexit 1\n' >"$WORK/bin/dpkg-query"
printf '#!/bin/sh\nexec "$@"\n' >"$WORK/bin/sudo"
# apt-get: the first $LOCKED calls fail on the lock, later ones as $THEN says.
cat >"$WORK/bin/apt-get" <<'FAKE'
#!/bin/sh
n=$(cat "$CALLS" 2>/dev/null || echo 0); n=$((n + 1)); echo "$n" >"$CALLS"
echo "$*" >>"$CALLS.args"
if [ "$n" -le "$LOCKED" ]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
  exit 100
fi
[ "$THEN" = ok ] && exit 0
echo "E: Unable to locate package $THEN" >&2
exit 100
FAKE
chmod +x "$WORK/bin/"*

failures=0
ARGS=()
check() {  # name, expected status, LOCKED, THEN, tries, then patterns that must (+) or must not (-) show
  local name=$1 want=$2 locked=$3 then=$4 tries=$5
  shift 5
  rm -f "$WORK/calls" "$WORK/calls.args"
  out=$(PATH="$WORK/bin:$PATH" CALLS="$WORK/calls" LOCKED=$locked THEN=$then CORVAN_APT_LOCK_TRIES=$tries \
        CORVAN_APT_LOCK_WAIT=0 bash "$SCRIPT" "${ARGS[@]}" 2>&1)
  status=$?
  if [ "$status" -ne "$want" ]; then
    echo "FAIL $name: exit $status, expected $want"; echo "$out"; failures=$((failures + 1))
  fi
  for p in "$@"; do
    case $p in
      +*) grep -qF -- "${p#+}" <<<"$out" || { echo "FAIL $name: no '${p#+}' in:"; echo "$out"; failures=$((failures + 1)); } ;;
      -*) grep -qF -- "${p#-}" <<<"$out" && { echo "FAIL $name: '${p#-}' in:"; echo "$out"; failures=$((failures + 1)); } ;;
    esac
  done
}

# Held for two tries: waited for, then the lists and the packages.
check "lock released" 0 2 ok 5 "+holds the package lock; waiting 0 s (try 1 of 5)" "+(try 2 of 5)" "-(try 3 of 5)" \
  "-Could not get lock"
[ "$(cat "$WORK/calls" 2>/dev/null)" = 4 ] || { echo "FAIL lock released: $(cat "$WORK/calls") apt-get calls, expected 4"; failures=$((failures + 1)); }
grep -q '^install ' "$WORK/calls.args" || { echo "FAIL lock released: no install after the wait"; failures=$((failures + 1)); }
# Never released: a bounded number of tries, then what to do.
check "lock kept" 1 99 ok 3 "+still holds the package lock after 3 tries" "+then run this again" "-Could not get lock"
[ "$(cat "$WORK/calls")" = 3 ] || { echo "FAIL lock kept: $(cat "$WORK/calls") apt-get calls, expected 3"; failures=$((failures + 1)); }
# Any other error: no waiting, apt's own words and which step failed.
check "other error" 1 0 no-such-package 5 "+E: Unable to locate package no-such-package" "+updating the package lists failed" "-waiting"

# The packages: building and running need no test or packaging tool; --test and --package add them;
# a wrong argument is refused.
installs() { grep '^install ' "$WORK/calls.args" | tr ' ' '\n'; }
check "run set" 0 0 ok 1
for p in g++ cmake libsdl2-dev lv2-dev liblo-dev; do installs | grep -qx -- "$p" || { echo "FAIL run set: $p not installed"; failures=$((failures + 1)); }; done
for p in clang-14 xvfb imagemagick jalv ardour libgtest-dev desktop-file-utils appstream; do installs | grep -qx -- "$p" && { echo "FAIL run set: $p installed without --test"; failures=$((failures + 1)); }; done
ARGS=(--test)
check "test set" 0 0 ok 1
for p in g++ clang-14 libclang-rt-14-dev xvfb imagemagick xdotool jalv ardour ecasound libgtest-dev \
         desktop-file-utils appstream shared-mime-info libxml2-utils libglib2.0-bin librsvg2-bin groff-base; do
  installs | grep -qx -- "$p" || { echo "FAIL test set: $p not installed with --test"; failures=$((failures + 1)); }
done
for p in lintian; do installs | grep -qx -- "$p" && { echo "FAIL test set: $p installed without --package"; failures=$((failures + 1)); }; done
ARGS=(--package)
check "package set" 0 0 ok 1
for p in g++ cmake dpkg-dev file lintian desktop-file-utils appstream man-db; do
  installs | grep -qx -- "$p" || { echo "FAIL package set: $p not installed with --package"; failures=$((failures + 1)); }
done
for p in clang-14 xvfb jalv; do installs | grep -qx -- "$p" && { echo "FAIL package set: $p installed without --test"; failures=$((failures + 1)); }; done
# --engine alone: the engine's build and tests, nothing of the drawing, the sound servers or the hosts.
ARGS=(--engine)
check "engine set" 0 0 ok 1
for p in cmake ninja-build clang-14 libclang-rt-14-dev libgtest-dev libsndfile1-dev libsamplerate0-dev; do
  installs | grep -qx -- "$p" || { echo "FAIL engine set: $p not installed with --engine"; failures=$((failures + 1)); }
done
for p in libcairo2-dev libpango1.0-dev libavcodec-dev libsdl2-dev libjack-jackd2-dev libasound2-dev xvfb lintian; do
  installs | grep -qx -- "$p" && { echo "FAIL engine set: $p installed with --engine"; failures=$((failures + 1)); }
done
ARGS=(--tests)
check "unknown argument" 2 0 ok 1 "+unknown argument '--tests'"

[ "$failures" -eq 0 ] && echo "setup-deps lock handling: all cases pass"
exit "$failures"
