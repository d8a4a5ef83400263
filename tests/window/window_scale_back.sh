#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# INTERFACE SCALE chosen live, under a window manager that frames the window (openbox), on a
# 1920x1080 Xvfb screen: 200 % grows the 1280x800 window within the screen, and going back to 100 %
# and then from 200 % to AUTOMATIC shrinks it back to its size, with its frame wholly on the screen
# each time. Skips (77) without openbox.
# Usage: window_scale_back.sh CORVAN [OUT_DIR]
set -uo pipefail
DEADLINE=180

say() { echo "window_scale_back: $*"; }
fail() {
  echo "window_scale_back: FAIL: $*" >&2
  [ -f "${WORK:-/nonexistent}/corvan.log" ] && { echo "--- corvan's log:" >&2; cat "$WORK/corvan.log" >&2; }
  exit 1
}
[ $# -ge 1 ] || fail "usage: $0 CORVAN [OUT_DIR]"
corvan=$(realpath "$1")
out_dir=${2:-}
command -v openbox >/dev/null || { echo "window_scale_back: skipped: no openbox (apt-get install openbox)"; exit 77; }
for tool in Xvfb xdotool xwininfo xprop import; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup-deps --test installs it)"
done
# shellcheck source=xvfb_common.sh
source "$(dirname "$0")/xvfb_common.sh"

start_xvfb 1920x1080x24
openbox >"$WORK/openbox.log" 2>&1 &
pids+=($!)
sleep 1
export SDL_VIDEODRIVER=x11 CORVAN_NO_OPENGL=1
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
mkdir -m 0700 "$WORK/run"
export XDG_RUNTIME_DIR=$WORK/run HOME=$WORK/home
quiet_data_dir "$WORK/data"

"$corvan" --audio-api none --data-dir "$WORK/data" >"$WORK/corvan.log" 2>&1 &
pid=$!
pids=("$pid" "${pids[@]}")
window=$(timeout "$DEADLINE" xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
[ -n "$window" ] || fail "no window within $DEADLINE s"
for i in $(seq $((DEADLINE * 10))); do
  grep -q -F "corvan: running" "$WORK/corvan.log" && break
  [ "$i" -eq $((DEADLINE * 10)) ] && fail "corvan did not say it runs"
  sleep 0.1
done
sleep 3 # openbox has framed the window and the program fitted it

# geometry: the content's size and place, and the frame around it, in w h x y left right top bottom.
geometry() {
  local info
  info=$(xwininfo -id "$window")
  read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ',')
  w=$(sed -n 's/.*Width: *//p' <<<"$info")
  h=$(sed -n 's/.*Height: *//p' <<<"$info")
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
}
on_screen() {
  geometry
  say "$1: content ${w}x${h} at $x,$y, frame $left $right $top $bottom"
  [ -n "$top" ] || fail "$1: openbox gave the window no frame"
  [ $((x - left)) -ge 0 ] && [ $((y - top)) -ge 0 ] || fail "$1: the frame starts off the screen"
  [ $((x + w + right)) -le 1920 ] && [ $((y + h + bottom)) -le 1080 ] || fail "$1: the frame ends off the screen"
}
shot() { [ -z "$out_dir" ] || import -silent -window "$window" "$out_dir/scale-$1.png" 2>/dev/null; }
click() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
  sleep 1.5
}
# The settings stay open through the choices. INTERFACE SCALE's button and its list's rows, in
# window pixels: at 100 % (the window 1280x800), and at 200 % lowered to 175 % (what the grown
# window holds on this screen: 1600x1055, the page laid out in points of 1.75 pixels).
grow() {
  click 1013 231
  click 870 413 # 200 %
  sleep 2
  on_screen "200 %"
  [ "$w" -gt 1280 ] && [ "$h" -gt 800 ] || fail "200 %: the window did not grow"
  grep -q -F "interface scale 1.75 (the setting 200 %" "$WORK/corvan.log" || fail "200 %: not drawn at 1.75"
}
back() { # ROW_Y NAME: a row of the list opened at 175 %
  click 1209 406
  click 1209 "$1"
  sleep 2
  on_screen "$2"
  shot "$2"
  [ "$w" -eq 1280 ] && [ "$h" -eq 800 ] && [ "$x" -eq "$x0" ] && [ "$y" -eq "$y0" ] ||
    fail "$2: the window did not come back to 1280x800 at $x0,$y0"
}

on_screen "at the start"
[ "$w" -eq 1280 ] && [ "$h" -eq 800 ] || fail "the first window is not 1280x800"
x0=$x y0=$y
shot start
click 1071 36 # the settings
grow
shot 200
back 535 "100 %"
grow
back 472 "AUTOMATIC"
grep -F "interface scale" "$WORK/corvan.log" | while read -r line; do say "$line"; done
say "the window grew for 200 % and came back to its size and place for 100 % and AUTOMATIC"
