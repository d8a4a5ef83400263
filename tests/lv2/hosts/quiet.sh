#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The plug-in keeps quiet in a host: lv2apply over the effect, jalv playing the instrument on a
# JACK server of the test's own, and jalv.gtk3 showing the instrument's panel on an Xvfb server of
# the test's own, print nothing of the plug-in's on stdout or stderr (the hosts' own lines are
# left out). With CORVAN_VERBOSE=1 the same runs show the plug-in's traces, through the host's log
# where it has one.
# Usage: quiet.sh LV2_DIR
source "$(dirname "$0")/common.sh"
[ $# -eq 1 ] || fail "usage: $0 LV2_DIR"
LV2_PATH=$(cd "$1" && pwd) || fail "no folder $1"
export LV2_PATH
uri=urn:corvan:lv2:instrument
need lv2apply sox jalv jalv.gtk3 jackd jack_lsp Xvfb xdotool xwininfo import convert
so=$LV2_PATH/corvan.lv2/corvan.so
sanitizer_env_for "$so"
# A user who never ran the program: the first instance sets up the folders itself, which it
# traces step by step.
export CORVAN_DATA_DIR=$WORK/data/app CORVAN_SHARED_DIR=$WORK/data/shared CORVAN_CACHE_DIR=$WORK/data/caches
export HOME=$WORK/home XDG_DATA_HOME=$WORK/home/.local/share XDG_CONFIG_HOME=$WORK/home/.config
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
unset CORVAN_VERBOSE

# What the hosts say of themselves: jalv's banner and settings, control values, JACK's and
# GTK's chatter, lv2apply's nothing. Whatever else a host run prints is the plug-in's.
host_lines='^(Plugin|UI|JACK Name|Sample rate|Block length|MIDI buffers|Comm buffers|Update rate|Scale factor): '
host_lines+='|^[A-Za-z0-9_ ]+ = [-0-9.e+]+$|^$|^Exiting\.\.\.$|Gtk-WARNING|GLib-[A-Za-z]*-?WARNING|dbind-WARNING'

# Lines on stdout and stderr of one host run, each file on its own, the hosts' own left out.
plugin_lines() {
  grep -v -E "$host_lines" "$1" || true
}

# lv2apply: one pass over a short sine, stdout and stderr apart.
run_apply() {
  local tag=$1 status=0
  shift
  sox -n -r 48000 -c 2 -b 32 -e floating-point "$WORK/sine.wav" synth 0.5 sine 440 gain -6
  env "$@" "${HOST_ENV[@]}" lv2apply -i "$WORK/sine.wav" -o "$WORK/applied-$tag.wav" urn:corvan:lv2:effect \
    >"$WORK/apply-$tag.out" 2>"$WORK/apply-$tag.err" || status=$?
  [ "$status" -eq 0 ] || { cat "$WORK/apply-$tag.out" "$WORK/apply-$tag.err"; fail "lv2apply ($tag) exited with $status"; }
}

# An X server and a JACK server for jalv.gtk3.
start_xvfb
export GDK_BACKEND=x11 NO_AT_BRIDGE=1
start_jackd "quiet"

# As jalv_gtk3_panel.sh: a sanitized plug-in brings its run-time in itself under GTK.
JALV_ENV=()
if ldd "$so" | grep -E 'libasan\.so|libclang_rt\.asan' >/dev/null; then
  JALV_ENV=("ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"
    "UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}")
fi

# jalv without a window: the instrument's engine alone, until its ports are on the server and it
# has run a second, then SIGINT. -i: no prompt reads stdin; with -t it shows every trace it is
# handed.
run_console() {
  local tag=$1 pid i status=0 client=corvan-quiet-console-$1
  shift
  env "$@" "${HOST_ENV[@]}" jalv -i -t -x -n "$client" "$uri" </dev/null >"$WORK/console-$tag.out" 2>"$WORK/console-$tag.err" &
  pid=$!
  on_exit "stop_pid $pid jalv"
  for i in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || { cat "$WORK/console-$tag.out" "$WORK/console-$tag.err"; fail "jalv ($tag) exited early"; }
    # Not grep -q: it would stop reading, and under pipefail jack_lsp dying of the closed pipe fails.
    jack_lsp 2>/dev/null | grep -x "$client:out_right" >/dev/null && break
    [ "$i" -eq 600 ] && fail "jalv's ports did not appear within 60 s ($tag)"
    sleep 0.1
  done
  sleep 1
  kill -INT "$pid"
  for i in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || break
    [ "$i" -eq 300 ] && fail "jalv ($tag) did not exit within 30 s of SIGINT"
    sleep 0.1
  done
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || { cat "$WORK/console-$tag.out" "$WORK/console-$tag.err"; fail "jalv ($tag) exited with $status"; }
}

# jalv.gtk3 with the instrument's panel until the panel has drawn, then SIGINT. With --trace it
# shows every trace it is handed: the plug-in must hold back its own.
run_panel() {
  local tag=$1 pid window="" i status=0 drawn=""
  shift
  env "$@" "${JALV_ENV[@]}" jalv.gtk3 --no-menu --trace -x --jack-name "corvan-quiet-$tag" "$uri" </dev/null \
    >"$WORK/panel-$tag.out" 2>"$WORK/panel-$tag.err" &
  pid=$!
  on_exit "stop_pid $pid jalv.gtk3"
  for i in $(seq 600); do
    kill -0 "$pid" 2>/dev/null || { cat "$WORK/panel-$tag.out" "$WORK/panel-$tag.err"; fail "jalv.gtk3 ($tag) exited early"; }
    window=$(xdotool search --onlyvisible --name '^Corvan$' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    [ "$i" -eq 600 ] && fail "no panel window within 60 s ($tag)"
    sleep 0.1
  done
  # The window's part of the screen, grabbed until it is more than one colour.
  local geometry
  geometry=$(xwininfo -id "$window" | awk -F': *' '/Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 }
    /Width/ { w = $2 } /Height/ { h = $2 } END { printf "%dx%d+%d+%d", w, h, x, y }')
  for i in $(seq 180); do
    if import -silent -window root -crop "$geometry" +repage "$WORK/grab.png" 2>/dev/null &&
      awk -v s="$(convert "$WORK/grab.png" -colorspace gray -format '%[fx:standard_deviation]' info:)" \
        'BEGIN { exit !(s > 0.05) }'; then
      drawn=yes
      break
    fi
    sleep 0.5
  done
  [ -n "$drawn" ] || fail "the panel did not draw within 90 s ($tag)"
  # The display link's first frames and the strips' textures come after the first picture.
  sleep 2
  kill -INT "$pid"
  for i in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || break
    [ "$i" -eq 300 ] && fail "jalv.gtk3 ($tag) did not exit within 30 s of SIGINT"
    sleep 0.1
  done
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] || { cat "$WORK/panel-$tag.out" "$WORK/panel-$tag.err"; fail "jalv.gtk3 ($tag) exited with $status"; }
}

say "lv2apply over the effect, jalv with the instrument, and jalv.gtk3 with the instrument's panel"
run_apply quiet
run_console quiet
run_panel quiet
noisy=0
for f in apply-quiet.out apply-quiet.err console-quiet.out console-quiet.err panel-quiet.out panel-quiet.err; do
  lines=$(plugin_lines "$WORK/$f")
  if [ -n "$lines" ]; then
    echo "-- ${f%.*} on std${f##*.}:"
    printf '%s\n' "$lines"
    noisy=1
  fi
done
[ "$noisy" -eq 0 ] || fail "the plug-in printed the lines above in a plain run"
say "no line of the plug-in's on stdout or stderr"

say "the same with CORVAN_VERBOSE=1"
run_apply verbose CORVAN_VERBOSE=1
run_console verbose CORVAN_VERBOSE=1
run_panel verbose CORVAN_VERBOSE=1
# Still nothing on stdout; the traces on stderr, where the hosts put their log.
for f in apply-verbose.out console-verbose.out panel-verbose.out; do
  lines=$(plugin_lines "$WORK/$f")
  [ -z "$lines" ] || { printf '%s\n' "$lines"; fail "the plug-in printed the lines above on stdout (${f%.*})"; }
done
# The engine's description of the unit it made (a trace) in both; the panel's set-up in jalv.gtk3.
grep -q 'componentSubType' "$WORK/apply-verbose.err" || { cat "$WORK/apply-verbose.err"; fail "lv2apply showed no trace of the engine"; }
grep -q 'componentSubType' "$WORK/console-verbose.err" || { cat "$WORK/console-verbose.err"; fail "jalv showed no trace of the engine"; }
grep -q 'componentSubType' "$WORK/panel-verbose.err" || { cat "$WORK/panel-verbose.err"; fail "jalv.gtk3 showed no trace of the engine"; }
say "$(plugin_lines "$WORK/apply-verbose.err" | wc -l) lines from lv2apply, $(plugin_lines "$WORK/console-verbose.err" | wc -l) from jalv, $(plugin_lines "$WORK/panel-verbose.err" | wc -l) from jalv.gtk3"
say "the plug-in is quiet by default and traces with CORVAN_VERBOSE=1"
