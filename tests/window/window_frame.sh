#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window under a window manager that frames it (openbox), on an 800x600 Xvfb screen: the first
# window with its title bar lies wholly on the screen (the keyboard strip's labels were below its
# edge), and with another window focused, the first click on the settings key opens the settings
# (SDL dropped the click that focused the window): the AUDIO tab's light row shows at the left.
# Skips (77) without openbox.
# Usage: window_frame.sh CORVAN
set -uo pipefail
DEADLINE=180

say() { echo "window_frame: $*"; }
fail() {
  echo "window_frame: FAIL: $*" >&2
  exit 1
}
[ $# -eq 1 ] || fail "usage: $0 CORVAN"
corvan=$(realpath "$1")
command -v openbox >/dev/null || { echo "window_frame: skipped: no openbox (apt-get install openbox)"; exit 77; }
for tool in Xvfb xdotool xwininfo xprop xmessage import convert; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup-deps --test installs it)"
done
# shellcheck source=xvfb_common.sh
source "$(dirname "$0")/xvfb_common.sh"

start_xvfb 800x600x24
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
[ -n "$window" ] || { cat "$WORK/corvan.log"; fail "no window within $DEADLINE s"; }
for i in $(seq $((DEADLINE * 10))); do
  grep -q -F "corvan: running" "$WORK/corvan.log" && break
  [ "$i" -eq $((DEADLINE * 10)) ] && { cat "$WORK/corvan.log"; fail "corvan did not say it runs"; }
  sleep 0.1
done
sleep 3 # the frame is known once openbox has framed the window; the program fits it then

# The window with its frame: _NET_FRAME_EXTENTS (left, right, top, bottom) around the content.
read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ',')
x=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left X: *//p')
y=$(xwininfo -id "$window" | sed -n 's/.*Absolute upper-left Y: *//p')
w=$(xwininfo -id "$window" | sed -n 's/.*Width: *//p')
h=$(xwininfo -id "$window" | sed -n 's/.*Height: *//p')
[ -n "$top" ] && [ "$top" -gt 0 ] || fail "openbox gave the window no frame (_NET_FRAME_EXTENTS: '$left $right $top $bottom')"
say "content ${w}x${h} at $x,$y, frame $left $right $top $bottom"
[ $((y - top)) -ge 0 ] && [ $((x - left)) -ge 0 ] || fail "the frame starts off the screen"
[ $((y + h + bottom)) -le 600 ] || fail "the window with its frame ends at $((y + h + bottom)), below the screen's 600"
[ $((x + w + right)) -le 800 ] || fail "the window with its frame ends at $((x + w + right)), right of the screen's 800"
say "the window with its frame lies on the 800x600 screen"

# Another window takes the focus; one click on the settings key (the toolbar's gear, 76 points
# from the right edge) opens the settings: the AUDIO tab's white row shows at the left.
xmessage -geometry 200x60+0+520 "focus" >/dev/null 2>&1 &
pids+=($!)
other=$(timeout 20 xdotool search --sync --name '^xmessage$' 2>/dev/null | head -n 1)
[ -n "$other" ] && xdotool windowactivate --sync "$other" 2>/dev/null
[ "$(xdotool getactivewindow)" != "$window" ] || fail "the other window did not take the focus"
xdotool mousemove --window "$window" $((w - 76)) 36 click 1
sleep 2
import -silent -window "$window" "$WORK/after.png" 2>/dev/null || fail "import could not capture the window"
cp "$WORK/after.png" "${WINDOW_FRAME_OUT:-/tmp}/window-frame-after-click.png" 2>/dev/null || true
light=$(convert "$WORK/after.png" -crop 100x20+20+118 -colorspace Gray -format '%[fx:int(255*mean)]' info:)
[ "$light" -gt 150 ] || fail "the first click on the unfocused window did not open the settings (the tab's brightness $light)"
say "the click that focused the window opened the settings"
