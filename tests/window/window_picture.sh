#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# corvan's window as the X server shows it, compared with the headless screenshot of the same
# screen at the same size. On an Xvfb server of the test's own (GLX, Mesa's software OpenGL):
#   panel-800x500     the panel at the window's first size
#   panel-1100x700    the same window enlarged with xdotool: the panel must fill the new size
#   presets-1100x700  after a click on PRESETS in the window (the presets panel over the panel)
# DRAWING says how the window draws: opengl (the window's GL context, the panel's views through
# the GL back end, asked for with --renderer gl: by itself corvan leaves software OpenGL alone) or
# cpu (the CPU rasterizer through SDL's window surface, forced with CORVAN_NO_OPENGL). The headless screenshot is always the CPU rasterizer's. no-gl-driver: Mesa
# finds no driver (LIBGL_DRIVERS_PATH of an empty folder) and fails with an X error, which used to
# end the program: it must draw with the CPU rasterizer instead (the first screen only).
#
# A pixel differs when its colour distance to the screenshot's pixel is over FUZZ; a capture
# matches when at most MAX_SHARE of its pixels differ and its RMSE is at most MAX_RMSE. OpenGL and
# the CPU rasterizer antialias edges a little differently (at most a few levels of 255 apart, RMSE
# about 0.002); a black, half-drawn, shifted or colour-swapped window, or a missing control, is far
# beyond. The window draws in real time, so each screen is captured until it matches (the first
# frames can come late on a loaded machine), and once more after that: it must still match.
# The captures and the screenshots stay in OUT_DIR as window-DRAWING-SCREEN.png and
# headless-SCREEN.png.
# Usage: window_picture.sh CORVAN OUT_DIR opengl|cpu|no-gl-driver
set -uo pipefail
FUZZ=8%
MAX_SHARE=0.001
MAX_RMSE=0.01
DEADLINE=180 # seconds for each screen to appear in the window

say() { echo "window_picture: $*"; }
fail() {
  echo "window_picture: FAIL: $*" >&2
  exit 1
}
[ $# -eq 3 ] || fail "usage: $0 CORVAN OUT_DIR opengl|cpu|no-gl-driver"
corvan=$1
out_dir=$2
drawing=$3
case $drawing in
  opengl | cpu | no-gl-driver) ;;
  *) fail "DRAWING is opengl, cpu or no-gl-driver, not \"$drawing\"" ;;
esac
for tool in Xvfb xdotool import convert identify compare; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup-deps --test installs it)"
done
[ -x "$corvan" ] || fail "no program at $corvan"
mkdir -p "$out_dir"
# shellcheck source=xvfb_common.sh
source "$(dirname "$0")/xvfb_common.sh"

# An X server on a display number it picks itself, with GLX for the OpenGL window.
start_xvfb 1920x1080x24 +extension GLX
# llvmpipe would start a drawing thread per core: two are plenty for one window and leave the
# machine to the tests running beside this one.
export SDL_VIDEODRIVER=x11 LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=2
if [ "$drawing" = cpu ]; then export CORVAN_NO_OPENGL=1; else unset CORVAN_NO_OPENGL; fi
renderer=()
if [ "$drawing" = opengl ]; then renderer=(--renderer gl); fi
if [ "$drawing" = no-gl-driver ]; then
  mkdir -p "$WORK/no-drivers"
  export LIBGL_DRIVERS_PATH=$WORK/no-drivers
fi

# Every run starts from a fresh data folder (quiet_data_dir) with the quick start kept away.
# headless SCREEN WxH [--click X,Y]: the CPU rasterizer's screenshot of the screen.
headless() {
  local screen=$1 size=$2
  shift 2
  quiet_data_dir "$WORK/data-$screen"
  "$corvan" --headless --data-dir "$WORK/data-$screen" --audio-api none --frames 60 --size "$size" "$@" \
    --screenshot "$out_dir/headless-$screen.png" >"$WORK/headless-$screen.log" 2>&1 ||
    { cat "$WORK/headless-$screen.log"; fail "corvan --headless for $screen failed"; }
}
say "headless screenshots of the screens"
headless panel-800x500 800x500
if [ "$drawing" != no-gl-driver ]; then
  headless panel-1100x700 1100x700
  headless presets-1100x700 1100x700 --click 1071,388
fi

# The window.
quiet_data_dir "$WORK/data-window"
# Its leak check stays off: the GL driver (a module unloaded before the check, so its allocations
# cannot be told apart), libX11 and libdbus keep a few small blocks to the end. The headless runs
# above check the program's own.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$corvan" --data-dir "$WORK/data-window" --audio-api none --size 800x500 "${renderer[@]}" >"$WORK/window.log" 2>&1 &
app_pid=$!
pids=("$app_pid" "${pids[@]}")
window=$(timeout "$DEADLINE" xdotool search --sync --onlyvisible --pid "$app_pid" 2>/dev/null | head -n 1)
[ -n "$window" ] || { cat "$WORK/window.log"; fail "corvan showed no window within $DEADLINE s"; }
# Wholly on the screen, so that the capture holds all of it.
xdotool windowmove --sync "$window" 0 0
case $drawing in
  opengl) expected="drawing with OpenGL in the window's context" ;;
  cpu | no-gl-driver) expected="drawing with the CPU rasterizer, shown through SDL's window surface" ;;
esac
# The program says how it draws once the window is there.
for i in $(seq 600); do
  grep -q "corvan: drawing with" "$WORK/window.log" && break
  kill -0 "$app_pid" 2>/dev/null || { cat "$WORK/window.log"; fail "corvan exited after showing its window"; }
  [ "$i" -eq 600 ] && fail "corvan did not say how it draws within 60 s of showing its window"
  sleep 0.1
done
grep -q -F "corvan: $expected" "$WORK/window.log" ||
  { cat "$WORK/window.log"; fail "corvan is not $expected"; }
say "window $window: $expected"
if [ "$drawing" = no-gl-driver ]; then
  grep -q -F "(auto: no OpenGL (the OpenGL driver failed with an X error))" "$WORK/window.log" ||
    { cat "$WORK/window.log"; fail "corvan did not say why it left OpenGL"; }
fi

# matches CAPTURE SCREENSHOT: true when the capture is the screenshot within the tolerance; says
# how far apart they are in $distance.
matches() {
  local size_a size_b differing rmse total
  size_a=$(identify -format '%wx%h' "$1" 2>/dev/null) || { distance="no capture"; return 1; }
  size_b=$(identify -format '%wx%h' "$2")
  [ "$size_a" = "$size_b" ] || { distance="the window is $size_a, the screenshot $size_b"; return 1; }
  differing=$(compare -metric AE -fuzz "$FUZZ" "$1" "$2" null: 2>&1)
  rmse=$(compare -metric RMSE "$1" "$2" null: 2>&1 | sed -n 's/.*(\(.*\)).*/\1/p')
  total=$(awk -v s="$size_a" 'BEGIN { split(s, d, "x"); print d[1] * d[2] }')
  distance="$differing of $total pixels differ by more than $FUZZ, RMSE $rmse"
  awk -v n="$differing" -v t="$total" -v r="$rmse" -v share="$MAX_SHARE" -v most="$MAX_RMSE" \
    'BEGIN { number = "^[0-9.]+(e[+-]?[0-9]+)?$"
            exit !(n ~ number && r ~ number && n + 0 <= share * t && r + 0 <= most) }'
}

# expect SCREEN: captures the window until it shows the screen's screenshot, then once more.
expect() {
  local screen=$1 capture=$out_dir/window-$drawing-$1.png started lit=""
  local shot=$out_dir/headless-$screen.png
  started=$(date +%s)
  distance="nothing captured"
  while :; do
    kill -0 "$app_pid" 2>/dev/null || { cat "$WORK/window.log"; fail "corvan exited while showing $screen"; }
    if import -silent -window "$window" "$capture" 2>>"$WORK/import.log"; then
      if [ -z "$lit" ] && [ "$(convert "$capture" -format '%[fx:maxima]' info: 2>/dev/null)" != 0 ]; then
        lit=yes
        say "$screen: the window is no longer black after $(($(date +%s) - started)) s"
      fi
      matches "$capture" "$shot" && break
    fi
    [ $(($(date +%s) - started)) -ge "$DEADLINE" ] &&
      fail "$screen: the window did not show the screenshot within $DEADLINE s ($distance; see $capture and $shot)"
    sleep 0.5
  done
  say "$screen: shown after $(($(date +%s) - started)) s: $distance"
  sleep 1
  import -silent -window "$window" "$capture" 2>>"$WORK/import.log" || fail "$screen: import failed"
  matches "$capture" "$shot" || fail "$screen: the window stopped showing the screenshot ($distance; see $capture)"
  say "$screen: still shown a second later: $distance"
}

expect panel-800x500
if [ "$drawing" != no-gl-driver ]; then
  say "enlarging the window to 1100x700"
  xdotool windowsize --sync "$window" 1100 700
  expect panel-1100x700
  say "click on PRESETS"
  xdotool mousemove --window "$window" 1071 388 click 1
  expect presets-1100x700
fi

say "SIGTERM to corvan"
kill -TERM "$app_pid"
for i in $(seq 600); do
  kill -0 "$app_pid" 2>/dev/null || break
  [ "$i" -eq 600 ] && fail "corvan did not exit within 60 s of SIGTERM"
  sleep 0.1
done
status=0
wait "$app_pid" || status=$?
pids=("$xvfb_pid")
grep -q "corvan: bye" "$WORK/window.log" && [ "$status" -eq 0 ] ||
  { cat "$WORK/window.log"; fail "corvan exited with status $status after SIGTERM"; }
say "the window showed every screen as the headless screenshots do ($drawing)"
