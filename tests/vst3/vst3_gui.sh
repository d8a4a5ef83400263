#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Corvan.vst3's editor view embedded in a host's X11 window (corvan_vst3_gui_host, on an Xvfb
# server of the test's own): the panel must draw in the host's window (the screenshot of the
# screen is kept in OUT_DIR as vst3-panel[-own-loop].png and must not be a plain area), and a quick
# drag on the VCO's SEMI knob (where the LV2 panel's tests find it) must reach the host's component
# handler as one edit of vco0_semi_k: beginEdit, performEdit values that end above the value it
# had, endEdit; a click on the panel's next preset must reach the host as edits of the values it
# changed, then no more, and what the host heard last must be what the plug-in holds (the host
# hands each edit back to the processor, as a float). Once with the host's run loop driving the
# view, once without (the panel's own thread). The host must end cleanly, with no sanitizer
# report.
# Usage: vst3_gui.sh GUI_HOST CORVAN_SO CORVAN_RENDER PORTS_TXT OUT_DIR
source "$(dirname "$0")/../lv2/hosts/common.sh"
[ $# -eq 5 ] || fail "usage: $0 GUI_HOST CORVAN_SO CORVAN_RENDER PORTS_TXT OUT_DIR"
gui_host=$1 vst3=$2 ports=$4 out_dir=$5
need Xvfb xdotool import convert
mkdir -p "$out_dir"

start_xvfb 1600x1000x24
setup_user_folders "$3"
# The id of vco0_semi_k: its LV2 port's, as the table pins it.
semi=$(awk '/^\[/ { on = ($0 == "[instrument]"); next } on && $2 == "vco0_semi_k" { print $1 }' "$ports")
[ -n "$semi" ] || fail "the port table pins no vco0_semi_k"

spread_of() { convert "$1" -colorspace gray -format '%[fx:standard_deviation]' info:; }

run() {
  local mode=$1 shot log stop i window w h
  shot=$out_dir/vst3-panel${mode:+-own-loop}.png
  log=$WORK/host${mode}.log
  stop=$WORK/stop$mode
  rm -f "$shot" "$stop"
  if [ -n "$mode" ]; then say "corvan_vst3_gui_host $mode"; else say "corvan_vst3_gui_host (the host's run loop drives the view)"; fi
  # The test host's window system libraries keep a few blocks to the end; the plug-in's own leaks
  # are checked by the headless tests.
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    "$gui_host" "$vst3" 300 "$stop" $mode >"$log" 2>"$log.err" &
  local pid=$!
  on_exit "stop_pid $pid corvan_vst3_gui_host"
  show_on_failure "the host's messages" "$log.err"
  show_on_failure "the host's events" "$log"
  for i in $(seq 600); do
    grep -q '^ready ' "$log" && break
    kill -0 "$pid" 2>/dev/null || fail "the host exited before the view was attached"
    [ "$i" -eq 600 ] && fail "the view was not attached within 60 s"
    sleep 0.1
  done
  read -r _ size window < <(grep '^ready ' "$log")
  w=${size%x*} h=${size#*x}
  say "the view is ${w}x$h in the host's window $window"
  [ "$w" -ge 1280 ] && [ "$h" -ge 800 ] || fail "the view is ${w}x$h, smaller than the panel's 1280x800"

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
  for i in $(seq 200); do
    grep -q "^end_edit $semi\$" "$log" && break
    kill -0 "$pid" 2>/dev/null || fail "the host exited after the drag"
    [ "$i" -eq 200 ] && fail "no edit of id $semi ended within 20 s of the drag"
    sleep 0.1
  done
  # In order: the edit's begin, its values (normalized), its end; the last above where it started.
  awk -v id="$semi" '
    $2 != id { next }
    $1 == "param" { start = $3; next }
    $1 == "begin_edit" { begun = 1; next }
    $1 == "perform_edit" { if (!begun || ended) bad = "a value outside the edit"; values++; last = $3; next }
    $1 == "end_edit" { if (!begun) bad = "an end before a begin"; ended = 1 }
    END {
      if (!values) bad = "no value"
      if (bad) { print "the host saw " bad " of id " id; exit 1 }
      print "the host saw " values " value(s) of id " id ", from " start " to " last
      exit !(last > start + 0.05)
    }' "$log" || fail "the drag did not reach the host as one edit turning vco0_semi_k up"

  # The panel's next preset (the arrow right of its name): the values it changed reach the host,
  # which hands each back to the processor; then the host hears nothing more, and what it heard
  # last is what the plug-in holds.
  edits() { grep -c '^perform_edit ' "$log" || true; }
  local before settled=0 count last
  before=$(edits)
  sleep 1 # the drag's end settles on the panel: a tap right after it may go unseen
  say "click at 415,35 of the host's window (the panel's next preset)"
  xdotool mousemove --window "$window" 415 35 click 1
  last=$before
  for i in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || fail "the host exited after the click"
    sleep 0.1
    count=$(edits)
    if [ "$count" -gt "$before" ] && [ "$count" -eq "$last" ]; then
      settled=$((settled + 1))
      [ "$settled" -ge 20 ] && break
    else
      settled=0
    fi
    last=$count
    if [ "$i" -eq 200 ]; then
      [ "$count" -gt "$before" ] || fail "the next preset reached the host as no edit within 20 s"
      fail "the host heard $((count - before)) edits after the next preset, still more after 20 s"
    fi
  done
  say "the next preset reached the host as $((count - before)) edits, then none for 2 s"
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
  awk -v from="$before" '
    $1 == "perform_edit" && ++n > from { heard[$2] = $3 }
    $1 == "final" { held[$2] = $3 }
    END {
      for (id in heard) if (heard[id] - held[id] > 1e-5 || held[id] - heard[id] > 1e-5) {
        print "id " id ": the host heard " heard[id] " last, the plug-in holds " held[id]; bad = 1
      }
      exit bad
    }' "$log" || fail "after the next preset, the plug-in holds values other than the host heard last"
}

run ""
run --own-loop
say "the view draws in the host's window and its drags reach the host's component handler"
