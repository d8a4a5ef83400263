#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# corvan's window on the screen it opens on, on Xvfb servers of the test's own:
#   - on an 800x600 screen the first window lies inside it and the quick start's START PLAYING,
#     clicked there, closes the quick start;
#   - on a 3840x2160 screen the first window is larger than 1280x800 and within 90 % of the screen;
#   - under a desktop panel the first window is centred in the work area the desktop names;
#   - with Xft.dpi 192 loaded by xrdb the program draws at scale 2 and says so; GDK_SCALE counts
#     where the X resources set no dpi, and --scale wins over both;
#   - a window moved and resized, then closed (WM_DELETE_WINDOW, as a window manager's close
#     button sends it), comes back at that place and size at the next start;
#   - a window saved larger than the screen it starts on next is brought inside it.
# The captures of the quick start stay in OUT.
# Usage: window_fit.sh CORVAN OUT
set -uo pipefail
DEADLINE=180 # seconds for a window to appear, draw or close

say() { echo "window_fit: $*"; }
fail() {
  echo "window_fit: FAIL: $*" >&2
  exit 1
}
[ $# -eq 2 ] || fail "usage: $0 CORVAN OUT"
corvan=$1
out_dir=$2
for tool in Xvfb xdotool xrdb xprop import convert compare python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup-deps --test installs it)"
done
[ -x "$corvan" ] || fail "no program at $corvan"
mkdir -p "$out_dir"
# shellcheck source=xvfb_common.sh
source "$(dirname "$0")/xvfb_common.sh"
# The CPU rasterizer: how the window draws does not matter here.
export SDL_VIDEODRIVER=x11 CORVAN_NO_OPENGL=1
unset GDK_SCALE QT_SCALE_FACTOR

# screen WxH: a new X server of that size in place of the last one.
screen() {
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  start_xvfb "${1}x24"
  say "screen $1"
}

# start DATA LOG [ARGS...]: corvan in a window, once it says it runs; sets app_pid and window.
start() {
  local data=$1 log=$2 i
  shift 2
  # libX11 and the driver keep a few blocks to the end; the headless tests check the program's leaks.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    "$corvan" --data-dir "$data" --audio-api none "$@" >"$log" 2>&1 &
  app_pid=$!
  pids=("$app_pid" "${pids[@]}")
  window=$(timeout "$DEADLINE" xdotool search --sync --onlyvisible --pid "$app_pid" 2>/dev/null | head -n 1)
  [ -n "$window" ] || { cat "$log"; fail "corvan showed no window within $DEADLINE s"; }
  for i in $(seq $((DEADLINE * 10))); do
    grep -q "corvan: running" "$log" && break
    kill -0 "$app_pid" 2>/dev/null || { cat "$log"; fail "corvan exited while starting"; }
    [ "$i" -eq $((DEADLINE * 10)) ] && fail "corvan did not say it runs within $DEADLINE s"
    sleep 0.1
  done
}

# geometry: the window's X, Y, WIDTH and HEIGHT as the X server has them.
geometry() {
  eval "$(xdotool getwindowgeometry --shell "$window")"
  say "window ${WIDTH}x${HEIGHT} at $X,$Y"
}

# close: WM_DELETE_WINDOW to the window, as a window manager's close button sends it, then the
# program must end by itself with status 0.
close() {
  local i status
  python3 - "$window" <<'EOF' || fail "could not send WM_DELETE_WINDOW"
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]
class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]
display = x.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.window = int(sys.argv[1])
event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
x.XSendEvent(display, event.xclient.window, 0, 0, ctypes.byref(event))
x.XFlush(display)
x.XCloseDisplay(display)
EOF
  for i in $(seq $((DEADLINE * 10))); do
    kill -0 "$app_pid" 2>/dev/null || break
    [ "$i" -eq $((DEADLINE * 10)) ] && fail "corvan did not end within $DEADLINE s of closing its window"
    sleep 0.1
  done
  wait "$app_pid"
  status=$?
  [ "$status" -eq 0 ] || fail "corvan ended with status $status after its window was closed"
}

# inside SCREEN_W SCREEN_H: the window lies wholly on the screen.
inside() {
  [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le "$1" ] && [ $((Y + HEIGHT)) -le "$2" ] ||
    fail "the window ${WIDTH}x${HEIGHT} at $X,$Y is not inside the $1x$2 screen"
}

capture() { import -silent -window "$window" "$1" 2>>"$WORK/import.log"; }

# ---- 800x600: the first window inside the screen, and START PLAYING within reach
screen 800x600
rm -rf "$WORK/small" # a first start: the quick start shows
start "$WORK/small" "$WORK/small.log"
geometry
inside 800 600
for i in $(seq $((DEADLINE * 2))); do
  capture "$WORK/capture.png" &&
    [ "$(convert "$WORK/capture.png" -format '%[fx:mean>0.05]' info: 2>/dev/null)" = 1 ] && break
  [ "$i" -eq $((DEADLINE * 2)) ] && fail "the window stayed dark"
  sleep 0.5
done
sleep 2 # the quick start's fade in
capture "$out_dir/quickstart-800x600.png" || fail "import could not capture the window"
# START PLAYING at 800x600 points (tests/screens/scenarios.txt), within the window as placed.
[ "$WIDTH" -eq 800 ] && [ "$HEIGHT" -eq 600 ] || fail "the first window on 800x600 is ${WIDTH}x${HEIGHT}, not all of it"
xdotool mousemove --window "$window" 265 550 click 1
sleep 2 # the fade out
capture "$out_dir/after-start-playing-800x600.png" || fail "import could not capture the window"
changed=$(compare -metric AE -fuzz 10% "$out_dir/quickstart-800x600.png" "$out_dir/after-start-playing-800x600.png" null: 2>&1 | cut -d' ' -f1)
say "START PLAYING changed $changed of 480000 pixels"
[ "${changed%.*}" -gt 150000 ] || fail "START PLAYING did not close the quick start ($changed pixels changed)"
close

# ---- 3840x2160: a larger first window, within 90 % of the screen
screen 3840x2160
quiet_data_dir "$WORK/large"
start "$WORK/large" "$WORK/large.log"
geometry
inside 3840 2160
[ "$WIDTH" -gt 1280 ] && [ "$HEIGHT" -gt 800 ] || fail "the first window on 3840x2160 is not larger than 1280x800"
[ "$WIDTH" -le 3456 ] && [ "$HEIGHT" -le 1944 ] || fail "the first window on 3840x2160 is more than 90 % of it"
grep -q -F "points at scale 2 (the screen's size)" "$WORK/large.log" ||
  { cat "$WORK/large.log"; fail "3840x2160 without a desktop scale: not scale 2 by the screen's size"; }
close

# ---- the desktop's scale: Xft.dpi, GDK_SCALE, and --scale over them (on the same screen, where
# twice 1280x800 points fit)
# expect_scale LOG TEXT: the start-up line says TEXT.
expect_scale() {
  grep "drawing with" "$1" | grep -q -F "$2" || { cat "$1"; fail "the start-up line does not say '$2'"; }
  say "$(grep -o 'points at scale .*' "$1")"
}
quiet_data_dir "$WORK/gdk"
GDK_SCALE=2 start "$WORK/gdk" "$WORK/gdk.log"
expect_scale "$WORK/gdk.log" "1280x800 points at scale 2 (GDK_SCALE=2)"
close
echo "Xft.dpi: 192" | xrdb -merge || fail "xrdb could not load Xft.dpi"
quiet_data_dir "$WORK/xft"
GDK_SCALE=3 start "$WORK/xft" "$WORK/xft.log"
expect_scale "$WORK/xft.log" "1280x800 points at scale 2 (Xft.dpi 192)"
close
quiet_data_dir "$WORK/option"
start "$WORK/option" "$WORK/option.log" --scale 1.5
expect_scale "$WORK/option.log" "1280x800 points at scale 1.5 (--scale 1.5)"
close

# ---- a desktop panel: the work area the desktop names (_NET_WORKAREA), not the whole screen
screen 1920x1080
xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA "0, 40, 1920, 1040" || fail "xprop could not set the work area"
quiet_data_dir "$WORK/panel"
start "$WORK/panel" "$WORK/panel.log"
geometry
[ "$X,$Y ${WIDTH}x$HEIGHT" = "320,160 1280x800" ] ||
  fail "the first window under a 40-pixel panel is at $X,$Y ${WIDTH}x$HEIGHT, not centred below it at 320,160 1280x800"
close

# ---- the user's window comes back, within the screen there is then
quiet_data_dir "$WORK/kept"
start "$WORK/kept" "$WORK/kept.log"
xdotool windowmove --sync "$window" 100 120
xdotool windowsize --sync "$window" 1000 700
sleep 0.5
close
start "$WORK/kept" "$WORK/kept-2.log"
geometry
[ "$X,$Y ${WIDTH}x$HEIGHT" = "100,120 1000x700" ] || fail "the window came back at $X,$Y ${WIDTH}x$HEIGHT, not 100,120 1000x700"
xdotool windowmove --sync "$window" 200 60
xdotool windowsize --sync "$window" 1700 1000
sleep 0.5
close
screen 1366x768
start "$WORK/kept" "$WORK/kept-3.log"
geometry
inside 1366 768
[ "$X,$Y ${WIDTH}x$HEIGHT" = "0,0 1366x768" ] ||
  fail "the 1700x1000 window came back on 1366x768 at $X,$Y ${WIDTH}x$HEIGHT, not 0,0 1366x768"
close
say "the first window fits, the scale follows the desktop and --scale, the user's window comes back inside the screen"
