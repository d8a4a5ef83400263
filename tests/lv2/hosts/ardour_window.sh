#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Ardour 7 with its windows (the program a user starts, on an Xvfb server and the "None (Dummy)"
# backend, in a home of the test's own) shows the instrument's panel, LV2 from the build's lv2
# folder or VST3 from its bundle, and takes its edits into the session:
#   - ardour7-lua makes a session with a MIDI track carrying the instrument, left as a user leaves
#     a session whose plug-in window was open (the window's entry in the session's UI state);
#   - Ardour opens it with no question asked (a home that has run Ardour before, with the dummy
#     backend as its audio setup) and the plug-in's window holds the whole panel, drawn, within
#     the screen (the screenshot is kept in OUT_DIR as ardour-window-FORMAT.png);
#   - the panel's next preset reaches Ardour: the session saved with Ctrl+S holds its values, in
#     Ardour's controls as in the plug-in's own entries, and stays saved (nothing more comes);
#   - a drag as a hand makes it on the VCO's SEMI knob (where the other panel tests find it)
#     turns vco0_semi_k up on the screen and in the session saved next, which stays saved;
#   - Ctrl+Q ends Ardour with status 0, its output holding no sanitizer report and no complaint of
#     the plug-in; ardour7-lua opening the saved session reads vco0_semi_k as saved (the turned
#     knob).
# Skipped (77) when a program it needs is not installed.
# Usage: ardour_window.sh [--vst3] LV2_DIR|VST3_BUNDLE CORVAN_RENDER PORTS_TXT OUT_DIR
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/ardour_home.sh"
format=lv2
if [ "${1:-}" = --vst3 ]; then
  format=vst3
  shift
fi
[ $# -eq 4 ] || fail "usage: $0 [--vst3] LV2_DIR|VST3_BUNDLE CORVAN_RENDER PORTS_TXT OUT_DIR"
render=$2 ports=$3 out_dir=$4
here=$(cd "$(dirname "$0")" && pwd)
skip_without ardour ardour7-lua Xvfb xdotool xwininfo import convert compare xmllint
[ "$format" = vst3 ] || skip_without lv2info
mkdir -p "$out_dir"
shot=$out_dir/ardour-window-$format.png
rm -f "$out_dir"/ardour-window-"$format"*.png

setup_user_folders "$render"
ardour_plugin "$format" "$1" instrument
sanitizer_env_for "$so"
preload_for_ardour
ardour_home "$format"

# vco0_semi_k: its LV2 port and VST3 parameter id, as the table pins it, and its title.
semi=$(awk '/^\[/ { on = ($0 == "[instrument]"); next } on && $2 == "vco0_semi_k" { print $1 }' "$ports")
[ -n "$semi" ] || fail "the port table pins no vco0_semi_k"
title="Oscillator 1 Frequency"

# One run of ardour7-lua with ardour-session.lua: STEP [ARGUMENTS]; what it found is in
# $WORK/lua/STEP.txt (lua_value KEY STEP reads it).
session=$WORK/session
mkdir -p "$WORK/lua"
lua_value() { sed -n "s/^$1=//p" "$WORK/lua/$2.txt" | tail -n 1; }
lua_step() {
  local step=$1 log=$WORK/lua-$1.log status=0
  shift
  say "ardour7-lua ardour-session.lua $step $*"
  show_on_failure "ardour7-lua's output ($step)" "$log"
  host timeout 120 ardour7-lua "$here/ardour-session.lua" "$step" "$session" "$WORK/lua" "$@" >"$log" 2>&1 || status=$?
  [ -f "$WORK/lua/$step.txt" ] || fail "ardour7-lua ($step) wrote no results (status $status)"
  [ -z "$(lua_value failed "$step")" ] || fail "$step: $(lua_value failed "$step")"
  [ "$status" -eq 0 ] || fail "ardour7-lua ($step) exited with status $status"
  [ "$(lua_value complete "$step")" = 1 ] || fail "ardour7-lua ($step) exited with 0 before the step's end"
  no_sanitizer_report "$log" "ardour7-lua ($step)"
}
no_sanitizer_report() {
  if grep -q -E '==[0-9]+==ERROR|runtime error:|^SUMMARY: [A-Za-z]+Sanitizer' "$1"; then
    sed -n '/==[0-9]*==ERROR\|runtime error:/,/^SUMMARY/p' "$1" | head -n 120
    fail "$2 printed a sanitizer report"
  fi
}

lua_step window "label:$title"
route=$(lua_value route window) processor=$(lua_value processor window) before=$(lua_value value window)
say "route $route, the instrument's processor $processor, $title at $before"
file=$session/corvan.ardour
[ -f "$file" ] || fail "ardour7-lua saved no $file"

# The plug-in's window as Ardour's window manager keeps it in the session's UI state, named for
# the route and the processor: open, at the screen's corner, the plug-in's own editor rather than
# Ardour's generic controls. The GUI shows such windows once the session is loaded.
grep -q '<Extra>' "$file" && fail "the session ardour7-lua saved has UI state of its own already"
sed -i "s|^</Session>\$|  <Extra>\n    <UI>\n      <Window name=\"P-$route-$processor\" visible=\"1\" x-off=\"0\" y-off=\"0\" custom-ui=\"1\"/>\n    </UI>\n  </Extra>\n</Session>|" "$file"
xmllint --noout "$file" && grep -q "name=\"P-$route-$processor\"" "$file" || fail "could not mark the plug-in's window open in $file"

# A home that has run Ardour 7 before (no new-user wizard), showing the dummy backend (hidden by
# default) and holding it as the audio setup last used, which Ardour starts on its own with the
# session's rate.
touch "$XDG_CONFIG_HOME/ardour7/.a7"
cat >"$XDG_CONFIG_HOME/ardour7/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF

screen_w=1920 screen_h=1200
start_xvfb "${screen_w}x${screen_h}x24"
say "ardour --no-splash --no-announcements $file"
host ardour --no-splash --no-announcements "$file" >"$WORK/ardour.log" 2>&1 &
ardour_pid=$!
on_exit "stop_pid $ardour_pid ardour"
show_on_failure "Ardour's output" "$WORK/ardour.log"

# The screen as it is, kept beside the screenshot when the test fails there.
fail_with_screen() {
  import -silent -window root "$out_dir/ardour-window-$format-failed.png" 2>/dev/null || true
  fail "$1 (the screen: $out_dir/ardour-window-$format-failed.png)"
}
# The first visible window whose title matches NAME_RE, within SECONDS.
window_named() {
  local name=$1 seconds=$2 i w
  for i in $(seq $((seconds * 2))); do
    kill -0 "$ardour_pid" 2>/dev/null || fail "Ardour exited before a window named \"$name\" appeared"
    w=$(xdotool search --onlyvisible --name "$name" 2>/dev/null | head -n 1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.5
  done
  fail_with_screen "no window named \"$name\" within $seconds s"
}
case $format in
  lv2) plugin_title='^Corvan: .*\[LV2\]$' ;;
  vst3) plugin_title='^Corvan: .*\[VST3\]$' ;;
esac
say "waiting for the editor and the plug-in's window"
editor=$(window_named '^corvan - Ardour$' 180)
plugin=$(window_named "$plugin_title" 120)
say "Ardour's editor is window $editor, the plug-in's window $plugin (\"$(xdotool getwindowname "$plugin")\")"

# The panel's window: the deepest one in the plug-in window's tree at least the panel's size
# (1280x800), with its place on the screen.
read -r panel pw ph px py < <(xwininfo -tree -id "$plugin" | awk '
  /^ +0x[0-9a-f]+ / && $(NF - 1) ~ /^[0-9]+x[0-9]+[+-]/ && $NF ~ /^[+-]/ {
    depth = match($0, /0x/)
    split($(NF - 1), size, /[x+-]/)
    split($NF, at, /\+/)
    if (size[1] >= 1280 && size[2] >= 800 && depth > best) { best = depth; line = $1 " " size[1] " " size[2] " " at[2] " " at[3] }
  }
  END { if (line) print line }')
[ -n "${panel:-}" ] || { xwininfo -tree -id "$plugin" >&2; fail_with_screen "the plug-in's window holds no window of the panel's size (its tree above)"; }
read -r wx wy ww wh < <(xwininfo -id "$plugin" | awk -F': *' '/Absolute upper-left X/ { x = $2 } /Absolute upper-left Y/ { y = $2 }
  /^ *Width/ { w = $2 } /^ *Height/ { h = $2 } END { print x + 0, y + 0, w + 0, h + 0 }')
say "the panel is window $panel, ${pw}x$ph at $px,$py in the plug-in's window, ${ww}x$wh at $wx,$wy"
# Whole: inside the plug-in's window, and that inside the screen.
[ "$px" -ge "$wx" ] && [ "$py" -ge "$wy" ] && [ $((px + pw)) -le $((wx + ww)) ] && [ $((py + ph)) -le $((wy + wh)) ] ||
  fail_with_screen "the panel reaches out of the plug-in's window"
[ "$wx" -ge 0 ] && [ "$wy" -ge 0 ] && [ $((wx + ww)) -le "$screen_w" ] && [ $((wy + wh)) -le "$screen_h" ] ||
  fail_with_screen "the plug-in's window reaches out of the screen"

# The panel's part of the screen, and its quarters: each must be drawn (not one colour) and lit
# (mostly not black), so that a panel drawn only in part, or black, fails.
grab() { import -silent -window root -crop "${pw}x${ph}+${px}+${py}" +repage "$1" 2>>"$WORK/import.log"; }
spread_of() { convert "$1" -colorspace gray -format '%[fx:standard_deviation]' info:; }
drawn() {
  local q crop
  for q in "0 0" "1 0" "0 1" "1 1"; do
    crop="$((pw / 2))x$((ph / 2))+$((${q% *} * pw / 2))+$((${q#* } * ph / 2))"
    convert "$1" -crop "$crop" +repage -colorspace gray \
      -format '%[fx:standard_deviation] ' -write info: -threshold 6% -format '%[fx:mean]\n' info: |
      awk -v q="$q" '{ printf "quarter %s: grey spread %s, share not black %s\n", q, $1, $2; exit !($1 > 0.05 && $2 > 0.3) }' ||
      return 1
  done
}
# The first picture takes a while under the sanitizers: until it comes, the window is plain.
say "waiting for the panel to draw (up to 90 s)"
for i in $(seq 180); do
  kill -0 "$ardour_pid" 2>/dev/null || fail "Ardour exited before the panel drew"
  grab "$WORK/grab.png" && drawn "$WORK/grab.png" >"$WORK/drawn.txt" && break
  [ "$i" -eq 180 ] && { cat "$WORK/drawn.txt"; fail_with_screen "the panel did not draw within 90 s"; }
  sleep 0.5
done
sleep 3 # what follows the first picture settles
import -silent -window root "$shot" 2>>"$WORK/import.log" || fail "import could not take the screenshot"
grab "$WORK/panel.png" || fail "import could not take the panel's part of the screen"
drawn "$WORK/panel.png" || fail "the panel in Ardour's plug-in window is not drawn whole ($shot)"
say "screenshot $shot: the panel drawn in each quarter, grey spread $(spread_of "$WORK/panel.png")"

# The plug-in's window resized as a user drags its corner: the panel follows each size, filling
# the window below Ardour's bar, and draws to its edges (no band of black beside the modules or
# the keyboard strip). Ardour 7.3 keeps a VST3 editor's first size as the window's least (its
# requested size), so there the window only grows; back at the first size, the clicks below find
# the panel's controls where they were.
geometry_of() { xwininfo -id "$1" | awk -F': *' '/^ *Width/ { w = $2 } /^ *Height/ { h = $2 } END { print w + 0, h + 0 }'; }
sizes="1700x1040 1400x900"
[ "$format" = lv2 ] && sizes="$sizes 700x400"
for size in $sizes ${ww}x$wh; do
  want_w=${size%x*} want_h=${size#*x}
  say "the plug-in's window resized to $size"
  xdotool windowsize "$plugin" "$want_w" "$want_h"
  for i in $(seq 60); do
    kill -0 "$ardour_pid" 2>/dev/null || fail "Ardour exited after the resize"
    sleep 0.5
    read -r now_w now_h < <(geometry_of "$plugin")
    read -r panel_w panel_h < <(geometry_of "$panel")
    [ "$now_w" = "$want_w" ] && [ "$now_h" = "$want_h" ] && [ "$panel_w" = "$want_w" ] &&
      [ "$panel_h" = $((want_h - (py - wy))) ] && break
    [ "$i" -eq 60 ] && fail_with_screen "at $size the plug-in's window is ${now_w}x$now_h and the panel ${panel_w}x$panel_h"
  done
  sleep 2 # the panel's frames at the new size
  keep=$out_dir/ardour-window-$format-$size.png
  import -silent -window root -crop "${panel_w}x${panel_h}+${px}+${py}" +repage "$keep" 2>>"$WORK/import.log" ||
    fail "import could not take the panel at $size"
  # Pure black where the window shows through: the right-hand tenth of the panel's picture, in
  # the rows of the modules and of the keyboard strip.
  black=$(convert "$keep" -crop "$((panel_w / 10))x${panel_h}+$((panel_w - panel_w / 10))+0" +repage \
    -colorspace gray -threshold 1% -negate -format '%[fx:mean]' info:)
  say "the panel fills ${panel_w}x$panel_h ($keep); black in its right-hand tenth: $black"
  awk -v b="$black" 'BEGIN { exit !(b < 0.05) }' || fail "at $size the panel leaves black beside what it draws ($keep)"
done

# A factory preset chosen from Ardour's own presets menu (the combo box in the plug-in window's
# bar, its first entry), the panel open: Ardour loads it as a preset and hears none of its values
# back as edits, so the saved session names the preset, unchanged since.
combo_x=$((ww - 250)) combo_y=$((py - wy - 17))
say "Ardour's presets menu (${combo_x},$combo_y of the plug-in's window): its first preset"
xdotool mousemove --window "$plugin" "$combo_x" "$combo_y" click 1
sleep 1
xdotool key --clearmodifiers Down Return
sleep 4 # the panel draws the preset; anything it would report has come by now
preset_unchanged() {
  local label changed
  label=$(xmllint --xpath "string($at/$format/@last-preset-label)" "$file" 2>/dev/null)
  changed=$(xmllint --xpath "string($at/$format/@parameter-changed-since-last-preset)" "$file" 2>/dev/null)
  say "the saved session names the preset \"$label\", changed since: ${changed:-not said}"
  [ -n "$label" ] && [ "$changed" = 0 ]
}

# What the saved session holds of the instrument: Ardour's controls, one a parameter, and the
# plug-in's own entries (VST3: its parameters' values; LV2: its control ports'), each in the
# parameters' order; and of them, vco0_semi_k's.
at="//Route[@id='$route']/Processor[@id='$processor']"
case $format in
  vst3) own_at="$at/vst3/Port" semi_at="$at/vst3/Port[@id='$semi']" ;;
  lv2) own_at="$at/lv2/Port" semi_at="$at/lv2/Port[@symbol='vco0_semi_k']" ;;
esac
values_at() { xmllint --xpath "$1/@value" "$2" 2>/dev/null | sed -n 's/^ *value="\(.*\)"$/\1/p'; }
semi_saved() { echo "$(values_at "$at/Controllable[@name='$title']" "$file") $(values_at "$semi_at" "$file")"; }
same() { awk -v a="$1" -v b="$2" 'BEGIN { d = a - b; exit !(a != "" && b != "" && d < 1e-6 && -d < 1e-6) }'; }
# Ardour's controls are the plug-in's entries, one by one.
controls_agree() {
  local controls=$WORK/controls.txt entries=$WORK/entries.txt
  values_at "$at/Controllable[@parameter]" "$file" >"$controls"
  values_at "$own_at" "$file" >"$entries"
  [ -s "$controls" ] && [ "$(wc -l <"$controls")" -eq "$(wc -l <"$entries")" ] || return 1
  paste "$controls" "$entries" | awk '{ d = $1 - $2 } d > 1e-6 || -d > 1e-6 { bad++ } END { exit bad > 0 }'
}

read -r control own < <(semi_saved)
say "the session ardour7-lua saved holds $title at ${control:-nothing} (the plug-in's entry: ${own:-nothing})"
same "$control" "$before" && same "$own" "$before" || fail "the session ardour7-lua saved does not hold $title at $before"

# Waits until the part WxH+X+Y of the panel differs from what it was in $WORK/panel.png and is the
# same in two grabs in a row: the panel has drawn what the input did, in the pass that reported
# the edits to the host. Keeps that picture of the panel as SHOT and in $WORK/panel.png.
comes_to_rest() {
  local part=$1 what=$2 keep=$3 i
  changed() { compare -metric AE -fuzz 10% -extract "$part" "$1" "$2" null: 2>&1 | awk '{ print $1 + 0 }'; }
  cp "$WORK/panel.png" "$WORK/last.png"
  for i in $(seq 60); do
    kill -0 "$ardour_pid" 2>/dev/null || fail "Ardour exited after the input"
    sleep 0.5
    grab "$WORK/now.png" || continue
    [ "$(changed "$WORK/panel.png" "$WORK/now.png")" -gt 50 ] && [ "$(changed "$WORK/last.png" "$WORK/now.png")" -eq 0 ] && break
    [ "$i" -eq 60 ] && { cp "$WORK/now.png" "$keep"; fail "$what did not change and come to rest on the screen within 30 s ($keep)"; }
    cp "$WORK/now.png" "$WORK/last.png"
  done
  say "$what changed on the screen: $(changed "$WORK/panel.png" "$WORK/now.png") pixels ($keep)"
  cp "$WORK/now.png" "$keep"
  cp "$WORK/now.png" "$WORK/panel.png"
}

# Ctrl+S in the editor, as a user saves, until the session written holds what CHECK (a command)
# finds; a save before the edits reached Ardour, or a key lost on the way, is made again. Saved,
# the session must stay so for 2 s (Ardour marks its title "*" when the plug-in tells it of a
# change): the plug-in has nothing more to tell.
stamp() { stat -c '%.9Y %i %s' "$file"; }
stays_saved() {
  local i title
  for i in $(seq 20); do
    title=$(xdotool getwindowname "$editor")
    case $title in \**) fail_with_screen "Ardour's session was changed again after its save (\"$title\")" ;; esac
    sleep 0.1
  done
}
save_until() {
  local try i was
  for try in $(seq 10); do
    was=$(stamp)
    say "Ctrl+S in Ardour's editor (try $try)"
    xdotool windowfocus "$editor" 2>/dev/null || true
    sleep 0.3
    xdotool key --clearmodifiers ctrl+s
    for i in $(seq 60); do
      kill -0 "$ardour_pid" 2>/dev/null || fail "Ardour exited before it saved"
      [ "$(stamp)" != "$was" ] && xmllint --noout "$file" 2>/dev/null && break
      sleep 0.5
    done
    [ "$(stamp)" != "$was" ] && "$@" && return 0
    sleep 1
  done
  return 1
}

save_until preset_unchanged || fail_with_screen "no session saved after Ardour's preset names it unchanged"
stays_saved

# The panel's next preset (the arrow right of the preset's name): the plug-in reports the values
# the program changed, with no gesture around them, and Ardour takes them all.
cp "$file" "$WORK/before-preset.ardour"
say "click on the panel's next-preset arrow (415,35)"
xdotool mousemove --window "$panel" 415 35 click 1
comes_to_rest 320x60+0+0 "the preset's name" "$out_dir/ardour-window-$format-preset.png"
preset_saved() {
  local moved
  moved=$(paste <(values_at "$own_at" "$WORK/before-preset.ardour") <(values_at "$own_at" "$file") |
    awk '{ d = $1 - $2 } d > 1e-6 || -d > 1e-6 { n++ } END { print n + 0 }')
  say "the saved session holds $moved values of the plug-in other than before the preset"
  [ "$moved" -ge 5 ] && controls_agree
}
save_until preset_saved || fail_with_screen "no session saved after the next preset holds its values in Ardour's controls and the plug-in's entries"
stays_saved
read -r before own < <(semi_saved)

# A drag as a hand makes it, the pointer resting between its moves: the press, each move and the
# release reach the panel apart (Ardour takes the keyboard's focus back from the panel the press
# gave it to, in between).
say "drag from 52,185 of the panel, 90 points up in steps a tenth of a second apart (vco0_semi_k, id $semi, at $before)"
xdotool mousemove --window "$panel" 52 185 sleep 0.3 mousedown 1 sleep 0.3 \
  mousemove --window "$panel" 52 165 sleep 0.1 mousemove --window "$panel" 52 145 sleep 0.1 \
  mousemove --window "$panel" 52 125 sleep 0.1 mousemove --window "$panel" 52 95 sleep 0.3 mouseup 1
comes_to_rest 64x64+20+158 "the SEMI knob" "$out_dir/ardour-window-$format-turned.png"
semi_turned() {
  read -r control own < <(semi_saved)
  say "the saved session holds $title at $control (the plug-in's entry: $own)"
  awk -v a="$control" -v b="$own" -v w="$before" 'BEGIN { exit !(a > w + 0.05 && b > w + 0.05) }'
}
save_until semi_turned || fail_with_screen "no session saved after the drag holds $title turned up from $before"
stays_saved
controls_agree || fail "Ardour's controls and the plug-in's entries differ in the saved session"

say "Ctrl+Q in Ardour's editor"
xdotool windowfocus "$editor" 2>/dev/null || true
sleep 0.3
xdotool key --clearmodifiers ctrl+q
for i in $(seq 120); do
  kill -0 "$ardour_pid" 2>/dev/null || break
  [ "$i" -eq 120 ] && fail_with_screen "Ardour did not end within 60 s of Ctrl+Q"
  sleep 0.5
done
status=0
wait "$ardour_pid" || status=$?
no_sanitizer_report "$WORK/ardour.log" Ardour
# Unasked for, the plug-in tells a host's log only of errors and warnings: none.
if grep -E '(^|: )(corvan\.lv2|Corvan\.vst3|corvan):' "$WORK/ardour.log"; then
  fail "the plug-in complained in Ardour's output (the lines above)"
fi
[ "$status" -eq 0 ] || fail "Ardour ended with status $status"
say "Ardour ended with status 0"

lua_step read "label:$title"
say "ardour7-lua reads $title at $(lua_value value read) in the saved session, which holds $control"
same "$(lua_value value read)" "$control" || fail "the saved session opens with $title at $(lua_value value read), not $control"
say "Ardour's plug-in window showed the panel of $uri, and its edits reached the saved session"
