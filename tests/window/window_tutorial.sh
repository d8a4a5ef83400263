#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The first tutorial in corvan's window as a new user takes it, on an Xvfb server of the test's own,
# with the pointer driven by xdotool: the settings, MANUAL, TUTORIAL PRESETS, START TUTORIAL, then
# NEXT through every step and the close button. At step 3 ("Turn FREQ down and up") the FILTER's
# FREQ knob is dragged down slowly and up quickly; after closing, a knob of the COMPLEX OSC is.
# Every drag must change the knob's picture (the middle of its square, clear of the tutorial's
# pulsing arrows), while the same square left alone does not change. The pictures stay in OUT_DIR:
# tutorial-step3.png, tutorial-closed.png and the knob squares before and after each drag.
# Usage: window_tutorial.sh CORVAN OUT_DIR
set -uo pipefail
DEADLINE=180 # seconds for the window and its first picture
# Places in the 1280x800 window: the toolbar's settings button, the settings' MANUAL page and its
# TUTORIAL PRESETS button, the begin panel's START TUTORIAL, the steps panel's NEXT and close.
SETTINGS=(1071 36) MANUAL=(155 327) TUTORIALS=(588 216) START=(639 460) NEXT=(96 39) CLOSE=(1247 36)
STEPS=8 # the steps of SIGNAL FLOW PART 1
# FREQ of the FILTER as step 3 shows it, and WIDTH of the COMPLEX OSC where the panel rests once
# the last step has brought OSCILLATOR 1's jacks into view and the tutorial is closed.
FREQ=(200 158) WIDTH=(200 152)
ACCENT_Y=70 # the tutorial's amber line under the steps panel

say() { echo "window_tutorial: $*"; }
fail() {
  echo "window_tutorial: FAIL: $*" >&2
  [ -f "${WORK:-/nonexistent}/window.log" ] && { echo "--- corvan's log:" >&2; cat "$WORK/window.log" >&2; }
  exit 1
}
[ $# -eq 2 ] || fail "usage: $0 CORVAN OUT_DIR"
corvan=$1
out_dir=$2
for tool in Xvfb xdotool import convert compare; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup-deps --test installs it)"
done
[ -x "$corvan" ] || fail "no program at $corvan"
mkdir -p "$out_dir"
# shellcheck source=xvfb_common.sh
source "$(dirname "$0")/xvfb_common.sh"

start_xvfb 1600x1000x24
# The CPU rasterizer: how the window draws does not matter here.
export SDL_VIDEODRIVER=x11 CORVAN_NO_OPENGL=1
quiet_data_dir "$WORK/data"

# libX11 and the driver keep a few blocks to the end; the headless tests check the program's leaks.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$corvan" --data-dir "$WORK/data" --audio-api none --size 1280x800 >"$WORK/window.log" 2>&1 &
app_pid=$!
pids=("$app_pid" "${pids[@]}")
window=$(timeout "$DEADLINE" xdotool search --sync --onlyvisible --pid "$app_pid" 2>/dev/null | head -n 1)
[ -n "$window" ] || fail "corvan showed no window within $DEADLINE s"
xdotool windowmove --sync "$window" 0 0
for i in $(seq $((DEADLINE * 10))); do
  grep -q "corvan: running" "$WORK/window.log" && break
  kill -0 "$app_pid" 2>/dev/null || fail "corvan exited while starting"
  [ "$i" -eq $((DEADLINE * 10)) ] && fail "corvan did not say it runs within $DEADLINE s"
  sleep 0.1
done
capture() { import -silent -window "$window" "$1" 2>>"$WORK/import.log"; }
for i in $(seq $((DEADLINE * 2))); do
  capture "$WORK/capture.png" &&
    [ "$(convert "$WORK/capture.png" -format '%[fx:mean>0.05]' info: 2>/dev/null)" = 1 ] && break
  [ "$i" -eq $((DEADLINE * 2)) ] && fail "the window stayed dark"
  sleep 0.5
done
sleep 2 # what follows the first picture settles

# click X Y: a click, then time for the fade or slide it starts.
click() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
  sleep 1
}
# accent: whether the steps panel's amber line shows (1) or not (0).
accent() {
  capture "$WORK/accent.png" || fail "import could not capture the window"
  convert "$WORK/accent.png" -format "%[fx:p{640,$ACCENT_Y}.r>0.8 && p{640,$ACCENT_Y}.b<0.4]" info:
}
# square X Y FILE: the middle of the knob at X,Y.
square() { import -silent -window "$window" -crop "28x28+$(($1 - 14))+$(($2 - 14))" +repage "$3" 2>>"$WORK/import.log"; }
changed() { compare -metric AE -fuzz 10% "$1" "$2" null: 2>&1 | cut -d' ' -f1; }
# drag NAME X Y DY MOVES: the button down on X,Y, DY points in MOVES equal moves (a slow drag pauses
# between them, a quick one does not), the button up and the pointer away; the knob's square must
# change, and must not change by itself meanwhile.
drag() {
  local name=$1 x=$2 y=$3 dy=$4 moves=$5 pause=$6 i
  square "$x" "$y" "$out_dir/$name-before.png" || fail "import could not capture the knob"
  sleep 0.5
  square "$x" "$y" "$WORK/$name-still.png" || fail "import could not capture the knob"
  local still
  still=$(changed "$out_dir/$name-before.png" "$WORK/$name-still.png")
  xdotool mousemove --window "$window" "$x" "$y" mousedown 1
  for i in $(seq "$moves"); do
    xdotool mousemove --window "$window" "$x" $((y + dy * i / moves))
    sleep "$pause"
  done
  xdotool mouseup 1 mousemove --window "$window" 700 780
  sleep 1
  square "$x" "$y" "$out_dir/$name-after.png" || fail "import could not capture the knob"
  local moved
  moved=$(changed "$out_dir/$name-before.png" "$out_dir/$name-after.png")
  say "$name: $moved pixels of the knob's square changed ($still with no drag)"
  [ "$still" -le 20 ] 2>/dev/null || fail "$name: the knob's square changes by itself ($still pixels)"
  [ "$moved" -gt 60 ] 2>/dev/null || fail "$name: the drag left the knob as it was ($moved pixels changed)"
}

say "settings, MANUAL, TUTORIAL PRESETS, START TUTORIAL"
click "${SETTINGS[@]}"
click "${MANUAL[@]}"
click "${TUTORIALS[@]}"
click "${START[@]}"
[ "$(accent)" = 1 ] || fail "no tutorial runs after START TUTORIAL"
click "${NEXT[@]}"
click "${NEXT[@]}"
capture "$out_dir/tutorial-step3.png" || fail "import could not capture the window"
say "step 3: FREQ down slowly, then up quickly"
drag freq-down "${FREQ[@]}" 120 12 0.04
drag freq-up "${FREQ[@]}" -90 3 0
for i in $(seq 4 "$STEPS"); do click "${NEXT[@]}"; done
[ "$(accent)" = 1 ] || fail "the tutorial stopped before its last step"
click "${CLOSE[@]}"
[ "$(accent)" = 0 ] || fail "the tutorial's panel stays after closing"
capture "$out_dir/tutorial-closed.png" || fail "import could not capture the window"
say "closed: WIDTH up slowly, then down quickly"
drag width-up "${WIDTH[@]}" -120 12 0.04
drag width-down "${WIDTH[@]}" 90 3 0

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
say "the panel answered the mouse during the tutorial and after it"
