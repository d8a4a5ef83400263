#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Ardour 7 without its windows (ardour7-lua on the "None (Dummy)" backend, in a home of the
# test's own) plays one plug-in, LV2 from the build's lv2 folder or VST3 from its bundle (linked
# into the home's ~/.vst3 and scanned by Ardour's own VST3 scanner), into its export:
#   instrument  the plug-in scan lists it; a MIDI track plays a region of A4 then E5 through it;
#               its own patch sounds; (LV2) Ardour reads the ports' units (the arpeggiator's
#               semitones, the tuning's octaves) and their named steps (the filter's range, the
#               ribbon's span) as choices; the factory preset TUTORIAL: SIGNAL FLOW PART 1, loaded
#               from Ardour's preset list (VST3: the program list), changes the sound and plays
#               both notes at their pitch; vco0_semi_k at 0.5 (+6 semitones) moves them; the
#               session saved and opened again holds that value and plays the same
#   effect      the scan lists it; an audio track's tones, 220 Hz and 6 kHz, through the effect's
#               template (a low-pass filter): 220 Hz passes, 6 kHz is cut; bypassed in Ardour's
#               strip, both pass unchanged
# Each step is one run of ardour7-lua with ardour-session.lua.
# Usage: ardour.sh LV2_DIR CORVAN_RENDER instrument|effect
#        ardour.sh --vst3 VST3_BUNDLE CORVAN_RENDER instrument|effect
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/ardour_home.sh"
format=lv2
if [ "${1:-}" = --vst3 ]; then
  format=vst3
  shift
fi
[ $# -eq 3 ] || fail "usage: $0 [--vst3] LV2_DIR|VST3_BUNDLE CORVAN_RENDER instrument|effect"
render=$2
variant=$3
here=$(cd "$(dirname "$0")" && pwd)
need ardour7-lua sox soxi
setup_user_folders "$render"
ardour_plugin "$format" "$1" "$variant"
sanitizer_env_for "$so"
preload_for_ardour
ardour_home "$format"
# ardour-tones.lua is a Lua processor of the home's.
cp "$here/ardour-tones.lua" "$XDG_CONFIG_HOME/ardour7/scripts/"

out=$WORK/out
session=$WORK/session
mkdir -p "$out"

# Ardour's own lines that say nothing of the plug-in: export formats it has no encoder for (MP3),
# its butler's clean-up, no synth to audition MIDI with, ardour7-lua's event loop, and now and then
# a MIDI name file of its own that its loader finds empty (the file is whole: seen once in a run
# of the whole suite, with libxml2's three lines of caret and blank). Lines of the other plug-in
# are its test's.
noise='^\[ERROR\]: Ignored format .*: encoder is not available$|^Butler drops pool trash$'
noise+='|^\[WARNING\]: No synth for midi-audition found\.$|^lua/[^ ]* direct dispatch of call slot '
noise+='|^/usr/share/ardour[0-9]*/patchfiles/[^ ]*\.midnam:[0-9]+: parser error '
noise+='|^\[ERROR\]: Error parsing MIDI patch file /usr/share/ardour[0-9]*/patchfiles/|^\^$'
noise+="|<$other>"

# Ardour 7.3 now and then corrupts its heap in an export and dies freeing its export graph, after
# the file is written, with any plug-in or none (free(): invalid size, double free or corruption,
# a segmentation fault). A run that dies of a signal after exporting a whole file, with no
# sanitizer report, is run again from the session as it was before the run; anything else fails.
attempts=6
value_of() { sed -n "s/^$1=//p" "$out/$2.txt" | tail -n 1; }
ardour_step() {
  local step=$1 log=$WORK/ardour-$1.log try status exported
  shift
  rm -rf "$session.before"
  [ ! -d "$session" ] || cp -a "$session" "$session.before"
  for try in $(seq "$attempts"); do
    rm -rf "$session" "$out/$step.txt"
    [ ! -d "$session.before" ] || cp -a "$session.before" "$session"
    say "ardour7-lua ardour-session.lua $step${*:+ $*}"
    status=0
    host timeout 120 ardour7-lua "$here/ardour-session.lua" "$step" "$session" "$out" "$@" >"$log" 2>&1 || status=$?
    grep -v -E "$noise" "$log" || true
    [ -f "$out/$step.txt" ] || fail "ardour7-lua ($step) wrote no results (status $status)"
    [ -z "$(value_of failed "$step")" ] || fail "$step: $(value_of failed "$step")"
    if [ "$status" -eq 0 ]; then
      [ "$(value_of complete "$step")" = 1 ] || fail "ardour7-lua ($step) exited with 0 before the step's end"
      grep -v -E "$noise" "$log" >"$log.plugin" || true
      check_output "$log.plugin" "ardour7-lua ($step)"
      return 0
    fi
    [ "$status" -ne 124 ] || fail "ardour7-lua ($step) did not finish within 120 s"
    exported=$(value_of exporting "$step")
    if [ "$status" -gt 128 ] && [ -n "$exported" ] && [ -s "$out/$exported.wav" ] &&
      [ "$(soxi -s "$out/$exported.wav" 2>/dev/null)" = "$(value_of frames "$step")" ] && ! grep -q -i sanitizer "$log"; then
      say "ardour7-lua died of signal $((status - 128)) in its export clean-up, $exported.wav written (run $try of $attempts): once more"
      continue
    fi
    { echo "-- what the step wrote before it ended:"; cat "$out/$step.txt"; } >&2
    fail "ardour7-lua ($step) exited with status $status"
  done
  fail "ardour7-lua ($step) died in each of $attempts runs"
}

# The plug-in scan of the step's run lists the plug-in.
check_scanned() {
  local step=$1 name=$2
  grep -q -x -F "plugin=$uri $name" "$out/$step.txt" ||
    { grep '^plugin=' "$out/$step.txt" || true; fail "Ardour's plug-in scan did not list $uri \"$name\" (its LV2 list above)"; }
  say "Ardour's plug-in scan lists $uri \"$name\""
}

# RMS of channel CH of FILE from START for LEN seconds, after sox EFFECTS (a band filter).
rms_of() {
  local file=$1 ch=$2 start=$3 len=$4
  shift 4
  sox -V1 "$file" -n remix "$ch" trim "$start" "$len" "$@" stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }'
}
# Frequency of channel 1 of FILE from START for LEN seconds: the rising zero crossings, through a
# low-pass at CUTOFF Hz so that only the fundamental crosses, the first and last interpolated.
pitch_of() {
  sox -V1 "$1" -t dat - remix 1 trim "$2" "$3" sinc -"$4" |
    awk '/^;/ { next }
         { if (n++ && pv < 0 && $2 >= 0) { c = pt + ($1 - pt) * pv / (pv - $2); if (!k++) first = c; last = c }
           pt = $1; pv = $2 }
         END { if (k < 10) print 0; else printf "%.2f\n", (k - 1) / (last - first) }'
}
# Both notes of FILE at their pitch, SEMITONES above A4 and E5, within 5 cents: from 0.3 s into
# each (ardour-session.lua's NOTES start at 0 s and 2 s), for 1 s.
check_notes() {
  local file=$1 semitones=$2 note start above expected f cents
  for note in "0.3 0" "2.3 7"; do
    read -r start above <<<"$note"
    expected=$(awk -v s="$((above + semitones))" 'BEGIN { printf "%.2f", 440 * 2 ^ (s / 12) }')
    f=$(pitch_of "$file" "$start" 1 "$(awk -v e="$expected" 'BEGIN { print int(e * 1.5) }')")
    cents=$(awk -v f="$f" -v e="$expected" 'BEGIN { if (f <= 0) print "none"; else printf "%+.1f", 1200 * log(f / e) / log(2) }')
    say "$(basename "$file") from $start s: $f Hz, $cents cents from $expected Hz"
    awk -v c="$cents" 'BEGIN { exit !(c != "none" && c > -5 && c < 5) }' ||
      fail "$(basename "$file") from $start s is not at $expected Hz"
  done
}
# The export of STEP is as long as asked, stereo and not silent.
check_export() {
  local step=$1 file frames
  file=$out/$(value_of exporting "$step").wav
  frames=$(value_of frames "$step")
  [ -s "$file" ] || fail "Ardour exported no $file"
  [ "$(soxi -s "$file" 2>/dev/null)" = "$frames" ] || fail "$file has $(soxi -s "$file" 2>/dev/null) frames, not $frames"
  [ "$(soxi -c "$file" 2>/dev/null)" = 2 ] || fail "$file is not stereo"
  check_not_silent "$file"
}
# 20 log10(A / B), -999 for silence in A.
db() { awk -v a="$1" -v b="$2" 'BEGIN { if (a <= 0) print -999; else printf "%+.1f", 20 * log(a / b) / log(10) }'; }
# The level of A less that of B, in dB, is within LOW to HIGH.
check_db() {
  local what=$1 a=$2 b=$3 low=$4 high=$5 d
  d=$(db "$a" "$b")
  say "$what: $a against $b, $d dB"
  awk -v d="$d" -v l="$low" -v h="$high" 'BEGIN { exit !(d >= l && d <= h) }' ||
    fail "$what is $d dB, not within $low to $high dB"
}

if [ "$variant" = instrument ]; then
  preset="TUTORIAL: SIGNAL FLOW PART 1"
  symbol=vco0_semi_k
  # vco0_semi_k's port (VST3: its parameter, by its title), and the value that moves the preset's
  # oscillator up 6 semitones (VST3: its normalized value, the range being 0 to 1 as well).
  if [ "$format" = lv2 ]; then
    port=$(lv2info "$uri" | awk -v s="$symbol" '/^\tPort [0-9]+:/ { i = $2; sub(":", "", i) }
      /^\t\tSymbol:/ && $2 == s { print i }')
    [ -n "$port" ] || fail "lv2info shows no port $symbol of $uri"
  else
    port="label:Oscillator 1 Frequency"
  fi
  value=0.5

  ardour_step instrument
  check_scanned instrument Corvan
  check_export instrument

  # "INDEX|LABEL|PRINT_FMT|ENUMERATION|INTEGER" as Ardour holds each port (LV2: VST3 has no
  # port units).
  if [ "$format" = lv2 ]; then
    port_of() { lv2info "$uri" | awk -v s="$1" '/^\tPort [0-9]+:/ { i = $2; sub(":", "", i) } /^\t\tSymbol:/ && $2 == s { print i }'; }
    declare -A expected=(
      [arp_pitch1_k]='Arpeggiator Step 1 Pitch|%.0f semi|false|true'
      [vco0_semi_k]='Oscillator 1 Frequency|%.3f octaves|false|false'
      [vcf0_range_k]='Filter Frequency Range||true|true'
      [ribbon_1_2_t]='Ribbon 1/2||true|true'
    )
    ports=()
    for shown_symbol in "${!expected[@]}"; do
      ports+=("$(port_of "$shown_symbol")")
      [ -n "${ports[-1]}" ] || fail "lv2info shows no port $shown_symbol of $uri"
    done
    ardour_step controls "${ports[@]}"
    i=0
    for shown_symbol in "${!expected[@]}"; do
      shown=$(grep -m1 "^port=${ports[$i]}|" "$out/controls.txt" | cut -d'|' -f2-)
      say "Ardour's $shown_symbol: $shown"
      [ "$shown" = "${expected[$shown_symbol]}" ] ||
        fail "Ardour holds $shown_symbol as \"$shown\", not \"${expected[$shown_symbol]}\""
      i=$((i + 1))
    done
  fi

  ardour_step preset "$preset"
  grep -q -x -F "preset=$preset" "$out/preset.txt" ||
    { grep '^preset=' "$out/preset.txt" || true; fail "Ardour's preset list (above) has no \"$preset\""; }
  say "Ardour lists $(grep -c '^preset=' "$out/preset.txt") presets of $uri"
  [ "$(value_of loaded preset)" = "$preset" ] || fail "Ardour's last preset is \"$(value_of loaded preset)\", not \"$preset\""
  check_export preset
  check_notes "$out/preset.wav" 0
  # Another patch: the difference of the two files is as loud as they are.
  difference=$(sox -V1 -m "$out/preset.wav" -v -1 "$out/default.wav" -n stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }')
  check_db "the preset's sound less the default patch's, against the preset's" "$difference" \
    "$(rms_of "$out/preset.wav" 1 0 4.5)" -6 100

  ardour_step control "$port" "$value"
  say "$symbol (port $port, \"$(value_of control control)\"): $(value_of before control), set to $(value_of value control)"
  awk -v v="$(value_of value control)" -v w="$value" 'BEGIN { exit !(v - w < 1e-6 && w - v < 1e-6) }' ||
    fail "$symbol reads $(value_of value control) after being set to $value"
  check_export control
  check_notes "$out/control.wav" 6

  ardour_step reload "$port"
  say "the reopened session: $symbol $(value_of value reload), last preset \"$(value_of last_preset reload)\""
  awk -v v="$(value_of value reload)" -v w="$value" 'BEGIN { exit !(v - w < 1e-6 && w - v < 1e-6) }' ||
    fail "$symbol is $(value_of value reload) in the reopened session, not $value"
  check_export reload
  check_notes "$out/reloaded.wav" 6
  check_db "the reopened session's level against the saved one's" "$(rms_of "$out/reloaded.wav" 1 0 4.5)" \
    "$(rms_of "$out/control.wav" 1 0 4.5)" -1 1
  say "Ardour played $uri, its preset, its control and its saved session"
else
  ardour_step effect
  check_scanned effect "Corvan Effect"
  check_export effect
  ardour_step wet
  check_export wet
  ardour_step bypass
  [ "$(value_of enabled bypass)" = false ] || fail "the effect is still enabled after enable(false)"
  check_export bypass
  for ch in 1 2; do
    # The tones apart: 220 Hz below 1 kHz, 6 kHz above 3 kHz, from 0.5 s on.
    dry_low=$(rms_of "$out/dry.wav" "$ch" 0.5 3.5 sinc -1000)
    dry_high=$(rms_of "$out/dry.wav" "$ch" 0.5 3.5 sinc 3000)
    awk -v l="$dry_low" -v h="$dry_high" 'BEGIN { exit !(l > 0.01 && h > 0.01) }' ||
      fail "channel $ch of the tones without the effect: 220 Hz at $dry_low, 6 kHz at $dry_high"
    check_db "channel $ch, 220 Hz through the effect" "$(rms_of "$out/wet.wav" "$ch" 0.5 3.5 sinc -1000)" "$dry_low" -3 3
    check_db "channel $ch, 6 kHz through the effect" "$(rms_of "$out/wet.wav" "$ch" 0.5 3.5 sinc 3000)" "$dry_high" -1000 -20
    check_db "channel $ch, 220 Hz past the bypassed effect" "$(rms_of "$out/bypassed.wav" "$ch" 0.5 3.5 sinc -1000)" "$dry_low" -1 1
    check_db "channel $ch, 6 kHz past the bypassed effect" "$(rms_of "$out/bypassed.wav" "$ch" 0.5 3.5 sinc 3000)" "$dry_high" -1 1
  done
  say "Ardour played $uri on an audio track, filtering, and bypassed"
fi
