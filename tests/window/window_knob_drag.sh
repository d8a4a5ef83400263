#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A quick drag on a knob in corvan's window, on an Xvfb server of the test's own: the button goes
# down on OSCILLATOR 1's SEMI knob, the pointer jumps 90 points up in three moves with no pause
# between them (as a fast flick of the mouse reaches the window) and the button comes up. The knob
# must have turned: its picture in the window changes (window-knob-before.png and
# window-knob-after.png in OUT_DIR), and the patch the program saves as it quits holds a value of
# vco0_semi_k well above the one it saved at the start.
# Usage: window_knob_drag.sh CORVAN OUT_DIR
set -uo pipefail
DEADLINE=180 # seconds for the window and its first picture
KNOB_X=52 KNOB_Y=190 # the SEMI knob's centre in the 1280x800 window

say() { echo "window_knob_drag: $*"; }
fail() {
  echo "window_knob_drag: FAIL: $*" >&2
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
patch=$WORK/data/caches/PATCH.crvp
# semi: the knob's value in the saved patch.
semi() { sed -n 's/^[[:space:]]*"vco0_semi_k": *\([-0-9.e+]*\),*$/\1/p' "$patch" | head -n 1; }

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
[ -f "$patch" ] || fail "no patch saved at the start ($patch)"
start=$(semi)
[ -n "$start" ] || fail "the saved patch holds no vco0_semi_k"

# The knob's square of the window once the panel shows (the first frames may come late).
knob() { import -silent -window "$window" -crop "48x48+$((KNOB_X - 24))+$((KNOB_Y - 24))" +repage "$1" 2>>"$WORK/import.log"; }
for i in $(seq $((DEADLINE * 2))); do
  import -silent -window "$window" "$WORK/capture.png" 2>>"$WORK/import.log" &&
    [ "$(convert "$WORK/capture.png" -format '%[fx:mean>0.05]' info: 2>/dev/null)" = 1 ] && break
  [ "$i" -eq $((DEADLINE * 2)) ] && fail "the window stayed dark"
  sleep 0.5
done
sleep 2 # what follows the first picture settles
knob "$out_dir/window-knob-before.png" || fail "import could not capture the knob"
say "vco0_semi_k is $start; quick drag from $KNOB_X,$KNOB_Y, 90 points up in three jumps"
xdotool mousemove --window "$window" "$KNOB_X" "$KNOB_Y" mousedown 1 \
  mousemove --window "$window" "$KNOB_X" $((KNOB_Y - 30)) mousemove --window "$window" "$KNOB_X" $((KNOB_Y - 60)) \
  mousemove --window "$window" "$KNOB_X" $((KNOB_Y - 90)) mouseup 1
# Moved away, so the knob's picture holds no pointer.
xdotool mousemove --window "$window" 700 780
sleep 2
knob "$out_dir/window-knob-after.png" || fail "import could not capture the knob"
changed=$(compare -metric AE -fuzz 10% "$out_dir/window-knob-before.png" "$out_dir/window-knob-after.png" null: 2>&1)
say "pixels changed in the knob's square: $changed"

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
end=$(semi)
say "vco0_semi_k saved as $end at the end"
awk -v a="$start" -v b="$end" 'BEGIN { exit !(b > a + 0.2) }' ||
  fail "the quick drag left vco0_semi_k at $end (from $start)"
[ "${changed%% *}" -gt 50 ] 2>/dev/null || fail "the knob looks the same after the drag ($changed pixels changed)"
say "the quick drag turned the knob"
