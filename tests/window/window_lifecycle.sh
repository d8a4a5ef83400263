#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# corvan's window minimised, hidden and shown again, on an Xvfb server of the test's own, with the
# program's verbose log, its preferences, its usage log and the `none` sink's recording as witnesses:
#   - while the panel loads the window shows the splash (captured when the machine is slow enough
#     to catch it: window-splash.png in OUT_DIR, not checked, the start may be too quick);
#   - the window unmapped (what a minimise does) puts the program in the background: drawing
#     pauses and the preferences are saved (the file, removed before, is written again); mapped
#     again it comes back;
#   - _NET_WM_STATE_HIDDEN set on the window (a window manager's minimise, iconic) does the same,
#     and taking it off brings it back;
#   - the system's power-saving state (a platform_profile under a stand-in for /sys) is read again
#     while the program runs: switching it on and off is noticed;
#   - the held note sounds all along: the sink's recording runs on through the background, with
#     no silence;
#   - the usage log holds the start and one foreground stretch per stay in the foreground, all
#     with the run's one instance identifier.
# Usage: window_lifecycle.sh CORVAN OUT_DIR
set -uo pipefail
DEADLINE=180 # seconds for the window, and for each change to be noticed

say() { echo "window_lifecycle: $*"; }
fail() {
  echo "window_lifecycle: FAIL: $*" >&2
  [ -f "${WORK:-/nonexistent}/window.log" ] && { echo "--- corvan's log:" >&2; cat "$WORK/window.log" >&2; }
  exit 1
}
[ $# -eq 2 ] || fail "usage: $0 CORVAN OUT_DIR"
corvan=$1
out_dir=$2
for tool in Xvfb xdotool xprop import convert sox; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup-deps --test installs it)"
done
[ -x "$corvan" ] || fail "no program at $corvan"
mkdir -p "$out_dir"
# shellcheck source=xvfb_common.sh
source "$(dirname "$0")/xvfb_common.sh"

start_xvfb 1280x1024x24 +extension GLX
export SDL_VIDEODRIVER=x11 LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=2

# The power profile the program reads, and a data folder whose preferences keep the quick start away.
mkdir -p "$WORK/sys/firmware/acpi"
echo balanced >"$WORK/sys/firmware/acpi/platform_profile"
quiet_data_dir "$WORK/data"

# The leak check stays off, as in the window's picture test (the GL driver, libX11 and libdbus keep
# a few blocks to the end).
CORVAN_SYS_ROOT=$WORK/sys ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$corvan" --data-dir "$WORK/data" --audio-api none --size 800x500 --verbose --test-note 69 \
  --record-sink "$WORK/sink.wav" >"$WORK/window.log" 2>&1 &
app_pid=$!
pids=("$app_pid" "${pids[@]}")
window=$(timeout "$DEADLINE" xdotool search --sync --onlyvisible --pid "$app_pid" 2>/dev/null | head -n 1)
[ -n "$window" ] || fail "corvan showed no window within $DEADLINE s"

# The splash, if the start is slow enough to be caught: a lit window before the panel runs.
while ! grep -q "corvan: running" "$WORK/window.log"; do
  kill -0 "$app_pid" 2>/dev/null || fail "corvan exited while starting"
  if timeout 20 import -silent -window "$window" "$WORK/capture.png" 2>/dev/null &&
    [ "$(convert "$WORK/capture.png" -format '%[fx:maxima]' info: 2>/dev/null)" != 0 ] &&
    ! grep -q "corvan: the panel loaded" "$WORK/window.log"; then
    cp "$WORK/capture.png" "$out_dir/window-splash.png"
  fi
  sleep 0.1
done
grep -q "SPLASH VIEW HAS WRONG TOTAL COUNT" "$WORK/window.log" && fail "the splash counted another number of steps"
grep -q "corvan: the panel loaded in [0-9]* steps" "$WORK/window.log" || fail "the splash said nothing of the load"
say "running; $( [ -f "$out_dir/window-splash.png" ] && echo "splash captured" || echo "the splash went too fast to capture")"
started=$(date +%s.%N)

# count TEXT: how many lines of the log hold TEXT.
count() { grep -c -F "$1" "$WORK/window.log"; }
# await TEXT N WHAT: waits until TEXT is in N lines of the log.
await() {
  local text=$1 n=$2 what=$3 i
  for i in $(seq $((DEADLINE * 10))); do
    [ "$(count "$text")" -ge "$n" ] && return 0
    kill -0 "$app_pid" 2>/dev/null || fail "corvan exited while waiting for: $what"
    sleep 0.1
  done
  fail "$what: not noticed within $DEADLINE s"
}
background="corvan: in the background: drawing paused, preferences saved"
foreground="corvan: in the foreground: drawing again"
prefs=$WORK/data/config/defaults.plist

rm -f "$prefs"
xdotool windowunmap --sync "$window"
await "$background" 1 "the window unmapped"
[ -f "$prefs" ] && grep -q modularZoomScale "$prefs" || fail "the preferences were not saved as the window went"
say "unmapped: in the background, preferences saved"
sleep 3 # the sound goes on meanwhile
xdotool windowmap --sync "$window"
await "$foreground" 1 "the window mapped again"
say "mapped: in the foreground"

xprop -id "$window" -f _NET_WM_STATE 32a -set _NET_WM_STATE _NET_WM_STATE_HIDDEN
await "$background" 2 "the window's state set to hidden"
sleep 1
xprop -id "$window" -f _NET_WM_STATE 32a -set _NET_WM_STATE _NET_WM_STATE_ABOVE
await "$foreground" 2 "the window's hidden state taken off"
say "_NET_WM_STATE_HIDDEN: background and back"
# Drawn again once back: the window shows the panel, not black.
for i in $(seq $((DEADLINE * 2))); do
  timeout 20 import -silent -window "$window" "$WORK/capture.png" 2>/dev/null &&
    [ "$(convert "$WORK/capture.png" -format '%[fx:mean>0.05]' info: 2>/dev/null)" = 1 ] && break
  [ "$i" -eq $((DEADLINE * 2)) ] && fail "the window stayed dark after coming back"
  sleep 0.5
done

echo low-power >"$WORK/sys/firmware/acpi/platform_profile"
await "corvan: power saving on: the panel draws at 30 frames a second" 1 "power saving switched on"
echo balanced >"$WORK/sys/firmware/acpi/platform_profile"
await "corvan: power saving off: the panel draws at the display's rate" 1 "power saving switched off"
say "power saving on and off noticed"

ran=$(awk -v a="$(date +%s.%N)" -v b="$started" 'BEGIN { print a - b }')
kill -TERM "$app_pid"
for i in $(seq 600); do
  kill -0 "$app_pid" 2>/dev/null || break
  [ "$i" -eq 600 ] && fail "corvan did not exit within 60 s of SIGTERM"
  sleep 0.1
done
status=0
wait "$app_pid" || status=$?
pids=("$xvfb_pid")
grep -q "corvan: bye" "$WORK/window.log" && [ "$status" -eq 0 ] || fail "corvan exited with status $status"

# The sound ran on all along: the recording lasts as long as the run (within a second), and every
# second of it after the attack holds the note.
length=$(sox --i -D "$WORK/sink.wav") || fail "no recording of the sink"
awk -v l="$length" -v r="$ran" 'BEGIN { exit !(l + 1 >= r) }' ||
  fail "the recording lasts $length s of the $ran s the program ran: the sound stopped"
seconds=$(awk -v l="$length" 'BEGIN { print int(l) }')
for s in $(seq 1 $((seconds - 1))); do
  rms=$(sox "$WORK/sink.wav" -n trim "$s" 1 stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
  awk -v v="$rms" 'BEGIN { exit !(v > 0.01) }' || fail "second $s of the recording is silent (RMS $rms)"
done
say "the note sounded through all $length s"

# The usage log: the start, then one foreground stretch per stay (three), one instance identifier.
log=$WORK/data/state/usage-events.log
[ -f "$log" ] || fail "no usage log at $log"
grep -q '"event":"Start","parameters":{"Audio":"none"' "$log" || { cat "$log"; fail "no start event"; }
stays=$(grep -c '"event":"Foreground","parameters":{"DurationInSecs":' "$log")
[ "$stays" -eq 3 ] || { cat "$log"; fail "$stays foreground stretches logged, not 3"; }
ids=$(grep -o '"InstanceID":"[^"]*"' "$log" | sort -u | wc -l)
[ "$ids" -eq 1 ] && [ "$(grep -c '"InstanceID":' "$log")" -eq 4 ] || { cat "$log"; fail "the events do not share one instance identifier"; }
say "usage log: the start and 3 foreground stretches"
say "the window's life cycle reached the program"
