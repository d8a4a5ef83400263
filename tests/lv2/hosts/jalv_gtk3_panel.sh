#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# jalv.gtk3 shows the plug-in's panel (its X11 UI) on an X server of the test's own (Xvfb), with
# the plug-in running on a JACK dummy server of its own: the panel must draw (the screenshot of
# jalv's window is kept in OUT_DIR as panel-in-jalv[-effect].png and must not be a plain area),
# for the instrument two clicks on the arpeggiator's ON / OFF must each write the switch's control
# port with the other value (jalv --trace prints the panel's port writes, which the panel traces
# with CORVAN_VERBOSE=1 only, so this run sets it), a quick drag on a knob
# (three large jumps of the pointer) must write the knob's port with a turned value, and the next
# preset (the right arrow key) must write the ports it changed; SIGINT must end jalv with status 0
# and no sanitizer report.
# Usage: jalv_gtk3_panel.sh LV2_DIR CORVAN_RENDER OUT_DIR instrument|effect
source "$(dirname "$0")/common.sh"
[ $# -eq 4 ] || fail "usage: $0 LV2_DIR CORVAN_RENDER OUT_DIR instrument|effect"
export LV2_PATH=$1
render=$2
out_dir=$3
variant=$4
uri=urn:corvan:lv2:$variant
case $variant in
  instrument) name=Corvan shot=$out_dir/panel-in-jalv.png ;;
  effect) name="Corvan Effect" shot=$out_dir/panel-in-jalv-effect.png ;;
  *) fail "no plug-in variant \"$variant\"" ;;
esac
need jalv.gtk3 jackd jack_lsp Xvfb xdotool xwininfo import convert compare lv2info
so=$LV2_PATH/corvan.lv2/corvan.so
[ -f "$so" ] || fail "no plug-in binary at $so (build the corvan_lv2_bundle target)"
mkdir -p "$out_dir"
rm -f "$shot"

# An X server of the test's own; jalv.gtk3 on it alone: no session bus, no Wayland.
start_xvfb
export GDK_BACKEND=x11 NO_AT_BRIDGE=1

setup_user_folders "$render"
start_jackd "jalv-gtk3-panel-$variant"

# The control ports of the arpeggiator's switch and the VCO's SEMI knob, as lv2info lists the ports.
lv2info "$uri" >"$WORK/lv2info.txt" 2>&1 || { cat "$WORK/lv2info.txt"; fail "lv2info $uri failed"; }
port_of() {
  awk -v symbol="$1" '/^\tPort [0-9]+:/ { sub(":", "", $2); port = $2 } /^\t\tSymbol:/ && $2 == symbol { print port }' \
    "$WORK/lv2info.txt"
}
arp_port=$(port_of arp_on_off_t)
[ -n "$arp_port" ] || fail "lv2info lists no port arp_on_off_t for $uri"
say "arp_on_off_t is port $arp_port"

# GTK deadlocks at start with the sanitizers' run-time preloaded: a sanitized plug-in brings it in
# when it is loaded, which the link-order check must let pass.
# The panel's trace of each port it writes is what tells the writes here.
JALV_ENV=("CORVAN_VERBOSE=1")
# (grep reads all of ldd's output: with -q it could stop early, and ldd's broken pipe would fail
# the test under pipefail.)
if ldd "$so" | grep -E 'libasan\.so|libclang_rt\.asan' >/dev/null; then
  JALV_ENV+=("ASAN_OPTIONS=detect_leaks=0:verify_asan_link_order=0"
    "UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}")
  say "the plug-in is sanitized: jalv.gtk3 runs with ${JALV_ENV[*]} (no LD_PRELOAD)"
fi
client=corvan-panel-$variant
say "jalv.gtk3 --no-menu --trace -x --jack-name $client $uri"
env "${JALV_ENV[@]}" jalv.gtk3 --no-menu --trace -x --jack-name "$client" "$uri" </dev/null >"$WORK/jalv.log" 2>&1 &
jalv_pid=$!
on_exit "stop_pid $jalv_pid jalv.gtk3"
show_on_failure "jalv.gtk3's output" "$WORK/jalv.log"

# jalv's window, once mapped: its id and place on the screen.
window=""
for i in $(seq 600); do
  kill -0 "$jalv_pid" 2>/dev/null || fail "jalv.gtk3 exited before its window appeared"
  window=$(xdotool search --onlyvisible --name "^$name\$" 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  [ "$i" -eq 600 ] && fail "no window named \"$name\" within 60 s"
  sleep 0.1
done
xwininfo -id "$window" >"$WORK/xwininfo.txt"
geometry() { awk -v k="$1" -F': *' '$1 ~ k { print $2 + 0 }' "$WORK/xwininfo.txt"; }
wx=$(geometry "Absolute upper-left X") wy=$(geometry "Absolute upper-left Y")
ww=$(geometry "Width") wh=$(geometry "Height")
say "jalv's window $window: ${ww}x$wh at $wx,$wy"
if [ "$ww" -lt 1280 ] || [ "$wh" -lt 800 ]; then
  fail "jalv's window is ${ww}x$wh, smaller than the panel's 1280x800"
fi

# The window's part of the screen: its spread of grey levels, and the share of pixels not black.
grab() { import -silent -window root -crop "${ww}x${wh}+${wx}+${wy}" +repage "$1" 2>>"$WORK/import.log"; }
spread_of() { convert "$1" -colorspace gray -format '%[fx:standard_deviation]' info:; }
lit_share_of() { convert "$1" -colorspace gray -threshold 6% -format '%[fx:mean]' info:; }

# The first picture takes a while under the sanitizers (the CPU rasterizer): until it comes, the
# window is one colour.
say "waiting for the panel to draw (up to 90 s)"
started=$(date +%s)
drawn=""
for i in $(seq 180); do
  kill -0 "$jalv_pid" 2>/dev/null || fail "jalv.gtk3 exited before the panel drew"
  if grab "$WORK/grab.png"; then
    spread=$(spread_of "$WORK/grab.png")
    if awk -v s="$spread" 'BEGIN { exit !(s > 0.05) }'; then
      drawn=yes
      break
    fi
  fi
  sleep 0.5
done
[ -n "$drawn" ] || { cp "$WORK/grab.png" "$shot" 2>/dev/null || true; fail "the panel did not draw within 90 s (last screenshot: $shot)"; }
say "the panel drew after about $(($(date +%s) - started)) s"
# What follows the first picture (the strips, the display link's frames) settles.
sleep 3
grab "$shot" || fail "import could not take the screenshot"
spread=$(spread_of "$shot")
lit=$(lit_share_of "$shot")
say "screenshot $shot: grey spread $spread, share of pixels not black $lit"
awk -v s="$spread" 'BEGIN { exit !(s > 0.05) }' || fail "the panel in jalv's window is a plain area"
awk -v l="$lit" 'BEGIN { exit !(l > 0.3) }' || fail "only $lit of jalv's window is not black: no panel there"

if [ "$variant" = instrument ]; then
  # Two clicks on ON / OFF: each writes the port, the second the other value.
  writes() { grep -c -E "the panel set port $arp_port to " "$WORK/jalv.log" || true; }
  click_arp() {
    local before i
    before=$(writes)
    say "click at $1,$2 of jalv's window (the arpeggiator's ON / OFF)"
    xdotool mousemove --window "$window" "$1" "$2" click 1
    for i in $(seq 200); do
      [ "$(writes)" -gt "$before" ] && return 0
      kill -0 "$jalv_pid" 2>/dev/null || fail "jalv.gtk3 exited after the click"
      sleep 0.1
    done
    fail "no \"the panel set port $arp_port to\" within 20 s of the click"
  }
  click_arp 1083 171
  # The switch's light went with it: the square around it changed on the screen.
  sleep 2
  toggled=${shot%.png}-arp-toggled.png
  grab "$toggled" || fail "import could not take the screenshot"
  changed=$(compare -metric AE -fuzz 10% -extract 44x44+1061+149 "$shot" "$toggled" null: 2>&1 || true)
  say "pixels changed around ON / OFF: $changed (screenshot $toggled)"
  [ "${changed%% *}" -gt 50 ] 2>/dev/null || fail "the click left ON / OFF looking the same ($changed pixels changed)"
  click_arp 1083 171
  mapfile -t values < <(grep -o -E "the panel set port $arp_port to [0-9.e+-]+" "$WORK/jalv.log" | awk '{ print $NF }')
  say "the panel wrote port $arp_port: ${values[*]}"
  [ "${#values[@]}" -eq 2 ] || fail "${#values[@]} writes of port $arp_port for two clicks"
  case "${values[0]}:${values[1]}" in
    0:1 | 1:0) ;;
    *) fail "two clicks wrote ${values[0]} then ${values[1]}, not the switch's two values" ;;
  esac
  # Nothing else was written: a click is one switch.
  others=$(grep -E 'the panel set port [0-9]+ to ' "$WORK/jalv.log" | grep -v -c -E "port $arp_port to " || true)
  [ "$others" -eq 0 ] || fail "the clicks wrote $others other ports"

  # A quick drag on the VCO's SEMI knob (where tests/lv2/Lv2PanelTest.cpp finds it): the button goes
  # down on the knob, the pointer jumps 90 points up in three moves with no pause between them, the
  # button comes up. The knob turns: its port is written, at last with a value well above the
  # patch's (0).
  semi_port=$(port_of vco0_semi_k)
  [ -n "$semi_port" ] || fail "lv2info lists no port vco0_semi_k for $uri"
  semi_writes() { grep -o -E "the panel set port $semi_port to [0-9.e+-]+" "$WORK/jalv.log" | awk '{ print $NF }'; }
  say "quick drag from 52,185 of jalv's window, 90 points up in three jumps (vco0_semi_k, port $semi_port)"
  xdotool mousemove --window "$window" 52 185 mousedown 1 mousemove --window "$window" 52 155 \
    mousemove --window "$window" 52 125 mousemove --window "$window" 52 95 mouseup 1
  for i in $(seq 200); do
    [ -n "$(semi_writes)" ] && break
    kill -0 "$jalv_pid" 2>/dev/null || fail "jalv.gtk3 exited after the drag"
    [ "$i" -eq 200 ] && fail "the quick drag wrote no value of port $semi_port (vco0_semi_k) within 20 s"
    sleep 0.1
  done
  sleep 1 # the rest of the gesture
  mapfile -t values < <(semi_writes)
  say "the drag wrote port $semi_port: ${values[*]}"
  awk -v last="${values[-1]}" 'BEGIN { exit !(last > 0.5) }' || fail "the quick drag turned vco0_semi_k to only ${values[-1]}"

  # The next preset of the panel's list (the right arrow key; the panel has the keyboard since the
  # drag's press): the ports whose parameters it changed are written to jalv, which then shows them.
  follows() { grep -c -E "corvan.lv2: port [0-9]+ follows the engine to " "$WORK/jalv.log" || true; }
  say "the right arrow key: the next preset"
  xdotool key Right
  for i in $(seq 200); do
    [ "$(follows)" -gt 0 ] && break
    kill -0 "$jalv_pid" 2>/dev/null || fail "jalv.gtk3 exited after the key"
    [ "$i" -eq 200 ] && fail "the next preset wrote no port within 20 s"
    sleep 0.1
  done
  sleep 1 # the rest of the preset
  say "$(follows) ports follow the next preset"
fi

say "SIGINT to jalv.gtk3"
kill -INT "$jalv_pid"
for i in $(seq 300); do
  kill -0 "$jalv_pid" 2>/dev/null || break
  [ "$i" -eq 300 ] && fail "jalv.gtk3 did not exit within 30 s of SIGINT"
  sleep 0.1
done
status=0
wait "$jalv_pid" || status=$?
say "jalv.gtk3's output (control values left out)"
grep -v -E '^[a-z0-9_]+ = ' "$WORK/jalv.log" || true
[ "$status" -eq 0 ] || fail "jalv.gtk3 exited with status $status"
check_output "$WORK/jalv.log" jalv.gtk3
say "jalv.gtk3 showed the panel of $uri and exited with 0"
