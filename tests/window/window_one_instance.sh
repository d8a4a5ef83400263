#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One corvan per data folder, on an Xvfb server of the test's own: with one running, a second
# `corvan --data-dir SAME FILE` exits 0 at once and the first opens the file (it says so and its
# title names the preset); a second with no file (the same folder, named relatively) exits 0 saying
# it raised the first one's window; a run on another data folder starts a window of its own. The
# socket goes with the program. A file the running one cannot open is refused (exit 1); beside a
# stopped one, every start gives up within seconds.
# Usage: window_one_instance.sh CORVAN RESOURCES
set -uo pipefail
DEADLINE=180 # seconds for a window to appear and a file to be opened

say() { echo "window_one_instance: $*"; }
fail() {
  echo "window_one_instance: FAIL: $*" >&2
  exit 1
}
[ $# -eq 2 ] || fail "usage: $0 CORVAN RESOURCES"
corvan=$(realpath "$1")
resources=$2
for tool in Xvfb xdotool xprop; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup-deps --test installs it)"
done
[ -x "$corvan" ] || fail "no program at $corvan"
# shellcheck source=xvfb_common.sh
source "$(dirname "$0")/xvfb_common.sh"

start_xvfb 1280x1024x24
export SDL_VIDEODRIVER=x11 CORVAN_NO_OPENGL=1
# libX11 and the driver keep a few blocks to the end; the headless tests check the program's leaks.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# A runtime folder of the test's own: the sockets of the programs it starts only.
mkdir -m 0700 "$WORK/run"
export XDG_RUNTIME_DIR=$WORK/run

quiet_data_dir "$WORK/data"
quiet_data_dir "$WORK/other"
cp "$resources/presets/LEADS/SYNC LEAD.crvp" "$WORK/sent lead.crvp" || fail "no preset to send in $resources"

# start LOG ARGS...: a corvan in the background; sets started_pid, waits for its window.
start() {
  local log=$1
  shift
  "$corvan" --audio-api none --size 800x500 "$@" >"$log" 2>&1 &
  started_pid=$!
  pids=("$started_pid" "${pids[@]}")
  started_window=$(timeout "$DEADLINE" xdotool search --sync --onlyvisible --pid "$started_pid" 2>/dev/null | head -n 1)
  [ -n "$started_window" ] || { cat "$log"; fail "corvan $* showed no window within $DEADLINE s"; }
}

# wait_for LOG TEXT: until LOG holds TEXT (the first program's lines).
wait_for() {
  local i
  for i in $(seq $((DEADLINE * 10))); do
    grep -q -F -- "$2" "$1" && return 0
    kill -0 "$first_pid" 2>/dev/null || { cat "$1"; fail "the first corvan exited"; }
    sleep 0.1
  done
  cat "$1"
  fail "no \"$2\" from the first corvan within $DEADLINE s"
}

start "$WORK/first.log" --data-dir "$WORK/data"
first_pid=$started_pid
first_window=$started_window
wait_for "$WORK/first.log" "corvan: running"
say "the first corvan runs (pid $first_pid)"

# A file opened while it runs: handed over.
began=$(date +%s%N)
timeout 60 "$corvan" --data-dir "$WORK/data" "$WORK/sent lead.crvp" >"$WORK/second.log" 2>&1
status=$?
took=$((($(date +%s%N) - began) / 1000000))
[ "$status" -eq 0 ] || { cat "$WORK/second.log"; fail "the second corvan exited with $status, not 0"; }
grep -q -F "corvan: handed '$WORK/sent lead.crvp' to the Corvan already running on this data folder (pid $first_pid)" \
  "$WORK/second.log" || { cat "$WORK/second.log"; fail "the second corvan did not say it handed the file over"; }
grep -q -F "drawing with" "$WORK/second.log" && fail "the second corvan made a window"
say "corvan --data-dir SAME FILE handed the file over and exited 0 in ${took} ms"
wait_for "$WORK/first.log" "corvan: opened the preset"
opened=$(sed -n "s/^corvan: opened the preset '\(.*\)' from '$(printf '%s' "$WORK" | sed 's/[\/&.]/\\&/g')\/sent lead\.crvp'.*/\1/p" "$WORK/first.log")
[ -n "$opened" ] || { cat "$WORK/first.log"; fail "the first corvan opened another file"; }
for i in $(seq $((DEADLINE * 10))); do
  title=$(xprop -id "$first_window" _NET_WM_NAME | sed -n 's/^[^=]*= "\(.*\)"$/\1/p')
  [ "$title" = "Corvan — $opened" ] && break
  [ "$i" -eq $((DEADLINE * 10)) ] && fail "the first corvan's title is \"$title\", not \"Corvan — $opened\""
  sleep 0.1
done
say "the first corvan opened it: \"$title\""

# No file: the running one's window comes to the front. The same folder, named relatively.
(cd "$WORK" && timeout 60 "$corvan" --data-dir data) >"$WORK/third.log" 2>&1
status=$?
[ "$status" -eq 0 ] || { cat "$WORK/third.log"; fail "corvan with no file exited with $status, not 0"; }
grep -q -F "corvan: raised the window of the Corvan already running on this data folder (pid $first_pid)" \
  "$WORK/third.log" || { cat "$WORK/third.log"; fail "corvan with no file did not say it raised the first"; }
wait_for "$WORK/first.log" "raised the window"
say "corvan with no file raised the first one's window and exited 0"

# A file the running one cannot open is not taken: exit 1, and the running one shows no dialog.
timeout 60 "$corvan" --data-dir "$WORK/data" "$WORK/MISSING.crvp" >"$WORK/missing.log" 2>&1
status=$?
[ "$status" -eq 1 ] || { cat "$WORK/missing.log"; fail "a missing file handed over exited with $status, not 1"; }
grep -q -F "did not take the file: it cannot open '$WORK/MISSING.crvp'" "$WORK/missing.log" ||
  { cat "$WORK/missing.log"; fail "the start with a missing file did not say the running one refused it"; }
grep -q -F "MISSING.crvp" "$WORK/first.log" && fail "the running corvan was given the missing file"
say "a missing file is refused: exit 1"

# The running one stopped (Ctrl+Z): every later start gives up within seconds, also once the
# listener's queue (8) is full, and none waits holding the lock.
kill -STOP "$first_pid"
for n in $(seq 12); do
  began=$(date +%s%N)
  timeout 60 "$corvan" --data-dir "$WORK/data" >"$WORK/stopped-$n.log" 2>&1
  status=$?
  took=$((($(date +%s%N) - began) / 1000000))
  [ "$status" -eq 1 ] || { kill -CONT "$first_pid"; cat "$WORK/stopped-$n.log"; fail "start $n beside a stopped corvan exited with $status, not 1"; }
  grep -q -F "is it stopped" "$WORK/stopped-$n.log" || { kill -CONT "$first_pid"; cat "$WORK/stopped-$n.log"; fail "start $n did not say why"; }
done
kill -CONT "$first_pid"
say "12 starts beside a stopped corvan each gave up (the last in ${took} ms)"

# Another data folder: a program of its own, with its own socket.
start "$WORK/other.log" --data-dir "$WORK/other"
other_pid=$started_pid
grep -q -F "handed" "$WORK/other.log" && fail "the run on another data folder handed over"
[ "$(find "$WORK/run/corvan" -name '*.sock' | wc -l)" -eq 2 ] || { ls -la "$WORK/run/corvan"; fail "not two sockets for two data folders"; }
# A stop signal while it still starts (busy loading, its window may already show) ends it at
# once with 143; once it says it runs, it stops in order.
for i in $(seq $((DEADLINE * 10))); do
  grep -q -F "corvan: running" "$WORK/other.log" && break
  kill -0 "$other_pid" 2>/dev/null || { cat "$WORK/other.log"; fail "the corvan on another data folder exited"; }
  [ "$i" -eq $((DEADLINE * 10)) ] && fail "the corvan on another data folder did not say it runs"
  sleep 0.1
done
say "another data folder started its own window (pid $other_pid)"

for pid in "$other_pid" "$first_pid"; do
  kill -TERM "$pid"
  for i in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || break
    [ "$i" -eq 600 ] && fail "corvan (pid $pid) did not exit within 60 s of SIGTERM"
    sleep 0.1
  done
  wait "$pid" || fail "corvan (pid $pid) exited with $?"
done
[ -z "$(find "$WORK/run/corvan" -name '*.sock')" ] || { ls -la "$WORK/run/corvan"; fail "a socket outlived its program"; }
say "one corvan per data folder; the sockets went with the programs"
