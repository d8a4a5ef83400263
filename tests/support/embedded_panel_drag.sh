#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The panel embedded in a host's X11 window by a windowed test host of ours (corvan_clap_gui_host
# or corvan_vst3_gui_host, on an Xvfb server of the test's own): the panel must draw in the host's
# window (the screenshot of the screen is kept in OUT_DIR as FORMAT-panel[-own-loop].png and must
# not be a plain area), and a quick drag on the VCO's SEMI knob (where the LV2 panel's tests find
# it) must reach the host as one edit of vco0_semi_k: its begin, values that turn the knob up, its
# end. Once with the host driving the panel (CLAP: its timer and its watch on the X connection;
# VST3: the run loop its frame offers), once without (the panel's own thread). The host must end
# cleanly, with no sanitizer report.
#   clap: the host prints gesture_begin / param_value / gesture_end, and the last value must be
#         above 0.5;
#   vst3: the host prints param (the value before the panel shows) and begin_edit / perform_edit /
#         end_edit, and the last value must be above that start by 0.05; then the host chooses a
#         program of the list, which must come back as no edit.
# Usage: embedded_panel_drag.sh clap|vst3 GUI_HOST PLUGIN CORVAN_RENDER PORTS_TXT OUT_DIR
source "$(dirname "$0")/../lv2/hosts/common.sh"
[ $# -eq 6 ] || fail "usage: $0 clap|vst3 GUI_HOST PLUGIN CORVAN_RENDER PORTS_TXT OUT_DIR"
format=$1 gui_host=$2 plugin=$3 ports=$5 out_dir=$6
case $format in
  clap)
    view=panel driver="the host drives the panel" receiver="the host as parameter events"
    edit=gesture start_event="" begin_event=gesture_begin value_event=param_value end_event=gesture_end
    verdict='last > 0.5'
    ;;
  vst3)
    view=view driver="the host's run loop drives the view" receiver="the host's component handler"
    edit=edit start_event=param begin_event=begin_edit value_event=perform_edit end_event=end_edit
    verdict='last > start + 0.05'
    ;;
  *) fail "no panel test for the format $format" ;;
esac
host_name=$(basename "$gui_host")
need Xvfb xdotool import convert
mkdir -p "$out_dir"

start_xvfb 1600x1000x24
setup_user_folders "$4"
# The id of vco0_semi_k: its LV2 port's, as the table pins it.
semi=$(awk '/^\[/ { on = ($0 == "[instrument]"); next } on && $2 == "vco0_semi_k" { print $1 }' "$ports")
[ -n "$semi" ] || fail "the port table pins no vco0_semi_k"

spread_of() { convert "$1" -colorspace gray -format '%[fx:standard_deviation]' info:; }

# wait_for_line LOG PID PATTERN SECONDS GONE LATE: until LOG has a line matching PATTERN, failing
# with GONE when the host PID exits first and with LATE after SECONDS.
wait_for_line() {
  local log=$1 pid=$2 pattern=$3 tenths=$(($4 * 10)) gone=$5 late=$6 i
  for i in $(seq "$tenths"); do
    grep -q "$pattern" "$log" && return 0
    kill -0 "$pid" 2>/dev/null || fail "$gone"
    [ "$i" -eq "$tenths" ] && fail "$late"
    sleep 0.1
  done
}

run() {
  local mode=$1 shot log stop i window w h
  shot=$out_dir/$format-panel${mode:+-own-loop}.png
  log=$WORK/host${mode}.log
  stop=$WORK/stop$mode
  rm -f "$shot" "$stop"
  if [ -n "$mode" ]; then say "$host_name $mode"; else say "$host_name ($driver)"; fi
  # The test host's window system libraries keep a few blocks to the end; the plug-in's own leaks
  # are checked by the headless tests.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    "$gui_host" "$plugin" 300 "$stop" $mode >"$log" 2>"$log.err" &
  local pid=$!
  on_exit "stop_pid $pid $host_name"
  show_on_failure "the host's messages" "$log.err"
  show_on_failure "the host's events" "$log"
  wait_for_line "$log" "$pid" '^ready ' 60 "the host exited before the $view was embedded" \
    "the $view was not embedded within 60 s"
  read -r _ size window < <(grep '^ready ' "$log")
  w=${size%x*} h=${size#*x}
  say "the $view is ${w}x$h in the host's window $window"
  [ "$w" -ge 1280 ] && [ "$h" -ge 800 ] || fail "the $view is ${w}x$h, smaller than the panel's 1280x800"

  # The first picture takes a while under the sanitizers: until it comes, the window is plain.
  for i in $(seq 180); do
    kill -0 "$pid" 2>/dev/null || fail "the host exited before the panel drew"
    import -silent -window root -crop "${w}x${h}+0+0" +repage "$WORK/grab.png" 2>>"$WORK/import.log" &&
      awk -v s="$(spread_of "$WORK/grab.png")" 'BEGIN { exit !(s > 0.05) }' && break
    [ "$i" -eq 180 ] && { cp "$WORK/grab.png" "$shot"; fail "the panel did not draw within 90 s ($shot)"; }
    sleep 0.5
  done
  sleep 3 # what follows the first picture settles
  import -silent -window root "$shot" 2>>"$WORK/import.log" || fail "import could not take the screenshot"
  say "screenshot $shot: grey spread $(spread_of "$shot")"

  say "quick drag from 52,185 of the host's window, 90 points up in three jumps (vco0_semi_k, id $semi)"
  xdotool mousemove --window "$window" 52 185 mousedown 1 mousemove --window "$window" 52 155 \
    mousemove --window "$window" 52 125 mousemove --window "$window" 52 95 mouseup 1
  wait_for_line "$log" "$pid" "^$end_event $semi\$" 20 "the host exited after the drag" \
    "no $edit of id $semi ended within 20 s of the drag"
  # In order: the edit's begin, its values, its end; the format's verdict on the last value.
  awk -v id="$semi" -v edit="$edit" -v first="$start_event" -v begin="$begin_event" -v value="$value_event" \
    -v end="$end_event" '
    $2 != id { next }
    first != "" && $1 == first { start = $3; next }
    $1 == begin { begun = 1; next }
    $1 == value { if (!begun || ended) bad = "a value outside the " edit; values++; last = $3; next }
    $1 == end { if (!begun) bad = "an end before a begin"; ended = 1 }
    END {
      if (!values) bad = "no value"
      if (bad) { print "the host saw " bad " of id " id; exit 1 }
      print "the host saw " values " value(s) of id " id (first != "" ? ", from " start " to " last : ", the last " last)
      exit !('"$verdict"')
    }' "$log" || fail "the drag did not reach the host as one $edit turning vco0_semi_k up"
  if [ "$format" = vst3 ]; then
    # A program the host chooses from its list, the view open: the host reads the program's values
    # itself, so none comes back as an edit (a host takes those for the user's, marks its preset
    # modified and may record them as automation).
    touch "$stop.program"
    wait_for_line "$log" "$pid" '^program ' 20 "the host exited before it chose a program" \
      "the host chose no program within 20 s"
    sleep 3
    awk '/^program / { on = 1; next } on && /^(begin_edit|perform_edit|end_edit) / { n++; if (n <= 5) print }
      END { exit n > 0 }' "$log" || fail "the program the host chose came back as edits (the lines above)"
    say "the program the host chose came back as no edit"
  fi
  touch "$stop"
  for i in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || break
    [ "$i" -eq 300 ] && fail "the host did not end within 30 s"
    sleep 0.1
  done
  local status=0
  wait "$pid" || status=$?
  [ "$status" -eq 0 ] && grep -q '^bye$' "$log" || fail "the host exited with status $status"
  check_output "$log.err" "the host"
}

run ""
run --own-loop
say "the $view draws in the host's window and its drags reach $receiver"
