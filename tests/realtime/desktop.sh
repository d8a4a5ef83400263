#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# corvan, the desktop program, on a JACK dummy server with its window open on an X server of the
# check's own and the shim preloaded (it wraps the JACK process callback): keys played on the
# computer keyboard, presets stepped through, a cable drawn and knobs turned with xdotool while it
# plays. The audio thread must make no allocation, lock, condition, sleep or kernel call inside
# the process callback. The last window picture stays in OUT_DIR as realtime-desktop.png.
# Usage: desktop.sh BUILD_DIR OUT_DIR
source "$(dirname "$0")/common.sh"
[ $# -eq 2 ] || fail "usage: $0 BUILD_DIR OUT_DIR"
build=$(realpath "$1")
out_dir=$2
need Xvfb xdotool jackd jack_lsp import
shim=$build/tests/realtime/libcorvan_rt_shim.so
corvan=$build/apps/corvan/corvan
[ -f "$shim" ] || fail "build the target corvan_rt_shim in $build"
[ -x "$corvan" ] || fail "no program at $corvan"
mkdir -p "$out_dir"
DEADLINE=180

start_xvfb 1600x1000x24
start_jackd realtime-desktop
# A data folder whose preferences keep the quick start from covering the panel.
mkdir -p "$WORK/data/config"
cp "$(dirname "$0")/../window/quiet-defaults.plist" "$WORK/data/config/defaults.plist"

report=$WORK/report.txt
show_on_failure "corvan's output" "$WORK/corvan.log"
say "corvan --audio-api jack --size 1280x800 (shim preloaded)"
SDL_VIDEODRIVER=x11 CORVAN_NO_OPENGL=1 LD_PRELOAD=$shim RT_SHIM_REPORT=$report \
  "$corvan" --data-dir "$WORK/data" --audio-api jack --size 1280x800 >"$WORK/corvan.log" 2>&1 &
app=$!
on_exit "stop_pid $app corvan"
window=$(timeout "$DEADLINE" xdotool search --sync --onlyvisible --pid "$app" 2>/dev/null | head -n 1)
[ -n "$window" ] || fail "corvan showed no window within $DEADLINE s"
xdotool windowmove --sync "$window" 0 0
for i in $(seq $((DEADLINE * 10))); do
  grep -q "corvan: running" "$WORK/corvan.log" && break
  kill -0 "$app" 2>/dev/null || fail "corvan exited while starting"
  [ "$i" -eq $((DEADLINE * 10)) ] && fail "corvan did not say it runs within $DEADLINE s"
  sleep 0.1
done
jack_lsp | grep -q corvan || fail "corvan has no port on the JACK server"
sleep 2

key() { xdotool key --window "$window" --delay 60 "$@"; }
hold() { xdotool keydown --window "$window" "$1"; sleep "$2"; xdotool keyup --window "$window" "$1"; }
drag() {  # x0 y0 x1 y1: a drag with the left button, held still a moment at both ends
  xdotool mousemove --window "$window" "$1" "$2" mousedown 1
  sleep 0.3
  local k
  for k in 1 2 3 4 5 6 7 8 9 10; do
    xdotool mousemove --window "$window" $(($1 + ($3 - $1) * k / 10)) $(($2 + ($4 - $2) * k / 10))
    sleep 0.05
  done
  sleep 0.3
  xdotool mouseup 1
}

# Cables in the view of the panel at 1280x800: OSCILLATOR 1's SIN and TRI outputs into the
# MULTIPLES' inputs (a preset step takes the last round's away).
cables=("52 490 496 181" "126 490 570 181" "52 490 496 302")
for round in 1 2 3; do
  say "round $round: keys, a preset, a knob, a cable"
  hold a 0.4; hold d 0.3; hold g 0.5
  key s f h j
  # Tab holds the notes; a second Tab lets them go.
  xdotool keydown --window "$window" a keydown --window "$window" g; key Tab
  xdotool keyup --window "$window" a keyup --window "$window" g; sleep 0.6; key Tab
  # The next preset, played.
  key Right; sleep 1.5; hold f 0.4; hold k 0.4
  # A knob turned (OSCILLATOR 1's SEMI), up and back.
  drag 52 190 52 120; drag 52 120 52 200
  # A cable laid while it plays, and played through.
  # shellcheck disable=SC2086
  drag ${cables[round - 1]}; hold a 0.4; hold j 0.3
  sleep 0.5
done
import -silent -window "$window" "$out_dir/realtime-desktop.png" 2>/dev/null || true

say "stopping corvan"
kill -TERM "$app"
for i in $(seq 600); do
  kill -0 "$app" 2>/dev/null || break
  [ "$i" -eq 600 ] && fail "corvan did not exit within 60 s of SIGTERM"
  sleep 0.1
done
status=0
wait "$app" || status=$?
[ "$status" -eq 0 ] || fail "corvan exited with status $status"
check_report "$report" "corvan on JACK"
say "corvan on JACK: clean"
