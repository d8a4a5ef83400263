#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The mouse pointer in corvan's window, on an Xvfb server of the test's own, driven by xdotool:
# resting on OSCILLATOR 1's SEMI knob with no button held shows the knob's name in the toolbar
# (the program's verbose trace names it, and the toolbar's picture changes), and after the knob
# has been dragged up, the right button's menu on it and a click on RESET TO DEFAULT turn it back:
# its picture in the window is the one it had at the start and the patch saved as the program
# quits holds vco0_semi_k's default again. The pictures stay in OUT_DIR: pointer-toolbar-*.png,
# pointer-knob-*.png and pointer-menu.png (the window with the menu open).
# Usage: window_pointer.sh CORVAN OUT_DIR
set -uo pipefail
DEADLINE=180 # seconds for the window and its first picture
KNOB_X=52 KNOB_Y=190 # the SEMI knob's centre in the 1280x800 window
TOOLBAR_H=72         # the toolbar's band at the top of the window
# RESET TO DEFAULT, the menu's second row: the card stands 2 points right of and below the
# pointer, its caption 26 points high, each row 30.
RESET_X=$((KNOB_X + 60)) RESET_Y=$((KNOB_Y + 2 + 26 + 30 + 15))

say() { echo "window_pointer: $*"; }
fail() {
  echo "window_pointer: FAIL: $*" >&2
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
export SDL_VIDEODRIVER=x11 CORVAN_NO_OPENGL=1
quiet_data_dir "$WORK/data"
patch=$WORK/data/caches/PATCH.crvp
semi() { sed -n 's/^[[:space:]]*"vco0_semi_k": *\([-0-9.e+]*\),*$/\1/p' "$patch" | head -n 1; }

ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$corvan" --data-dir "$WORK/data" --audio-api none --size 1280x800 --verbose >"$WORK/window.log" 2>&1 &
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

capture() { import -silent -window "$window" "$@" 2>>"$WORK/import.log"; }
knob() { capture -crop "48x48+$((KNOB_X - 24))+$((KNOB_Y - 24))" +repage "$1"; }
toolbar() { capture -crop "1280x${TOOLBAR_H}+0+0" +repage "$1"; }
differ() { compare -metric AE -fuzz 10% "$1" "$2" null: 2>&1 | cut -d' ' -f1; }
for i in $(seq $((DEADLINE * 2))); do
  capture "$WORK/capture.png" && [ "$(convert "$WORK/capture.png" -format '%[fx:mean>0.05]' info: 2>/dev/null)" = 1 ] && break
  [ "$i" -eq $((DEADLINE * 2)) ] && fail "the window stayed dark"
  sleep 0.5
done
# The pointer rests away from every control while what follows the first picture settles.
xdotool mousemove --window "$window" 700 780
sleep 2
knob "$out_dir/pointer-knob-start.png" || fail "import could not capture the knob"
toolbar "$out_dir/pointer-toolbar-before.png" || fail "import could not capture the toolbar"

# Resting on the knob: after half a second the toolbar shows SEMI.
say "the pointer rests on the SEMI knob at $KNOB_X,$KNOB_Y"
xdotool mousemove --window "$window" "$KNOB_X" "$KNOB_Y"
sleep 1.2
toolbar "$out_dir/pointer-toolbar-hover.png" || fail "import could not capture the toolbar"
grep -q "corvan: pointer tooltip SEMI: " "$WORK/window.log" || fail "the resting pointer showed no tooltip of SEMI"
hover_changed=$(differ "$out_dir/pointer-toolbar-before.png" "$out_dir/pointer-toolbar-hover.png")
say "toolbar pixels changed by the hover: $hover_changed"
[ "$hover_changed" -gt 200 ] 2>/dev/null || fail "the toolbar looks the same with the pointer on the knob ($hover_changed pixels)"

# Dragged up, the knob looks otherwise.
xdotool mousedown 1 mousemove --window "$window" "$KNOB_X" $((KNOB_Y - 30)) \
  mousemove --window "$window" "$KNOB_X" $((KNOB_Y - 60)) mousemove --window "$window" "$KNOB_X" $((KNOB_Y - 90)) mouseup 1
xdotool mousemove --window "$window" 700 780
sleep 2
knob "$out_dir/pointer-knob-turned.png" || fail "import could not capture the knob"
turned=$(differ "$out_dir/pointer-knob-start.png" "$out_dir/pointer-knob-turned.png")
[ "$turned" -gt 50 ] 2>/dev/null || fail "the drag did not turn the knob ($turned pixels changed)"

# The right button's menu on the knob, then RESET TO DEFAULT.
xdotool mousemove --window "$window" "$KNOB_X" "$KNOB_Y" click 3
sleep 0.8
capture "$out_dir/pointer-menu.png" || fail "import could not capture the window"
grep -q "corvan: control menu for vco0_semi_k" "$WORK/window.log" || fail "the right button opened no menu on the knob"
say "RESET TO DEFAULT at $RESET_X,$RESET_Y"
xdotool mousemove --window "$window" "$RESET_X" "$RESET_Y"
sleep 0.3
xdotool click 1
xdotool mousemove --window "$window" 700 780
sleep 2.5
knob "$out_dir/pointer-knob-reset.png" || fail "import could not capture the knob"
back=$(differ "$out_dir/pointer-knob-start.png" "$out_dir/pointer-knob-reset.png")
say "knob pixels unlike the start after the reset: $back (after the drag: $turned)"
[ "$back" -lt 20 ] 2>/dev/null || fail "the knob does not look as at the start after RESET TO DEFAULT ($back pixels differ)"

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
say "vco0_semi_k: $start at the start, $end at the end"
awk -v a="$start" -v b="$end" 'BEGIN { exit !(b == a) }' || fail "RESET TO DEFAULT left vco0_semi_k at $end (from $start)"
say "the pointer's tooltip and the knob's menu work"
