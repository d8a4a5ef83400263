#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ecasound runs the effect from the build's lv2 folder over a file: it lists the effect among its
# LV2 plug-ins, and its default patch (the template's low-pass filter) lets the 220 Hz of a stereo
# 220 Hz + 6 kHz file through and cuts the 6 kHz, on both channels, the file's length kept.
# Usage: ecasound.sh LV2_DIR CORVAN_RENDER
source "$(dirname "$0")/common.sh"
[ $# -eq 2 ] || fail "usage: $0 LV2_DIR CORVAN_RENDER"
LV2_PATH=$(cd "$1" && pwd) || fail "no folder $1"
export LV2_PATH
uri=urn:corvan:lv2:effect
need ecasound lv2info sox soxi
setup_user_folders "$2"
so=$(plugin_binary "$uri")
sanitizer_env_for "$so"
# ecasound's resource file and its history in a home of the test's own.
export HOME=$WORK/home
mkdir -p "$HOME"

say "ecasound -c: lv2-register"
printf 'lv2-register\nquit\n' | host timeout 60 ecasound -c >"$WORK/register.log" 2>&1 ||
  { cat "$WORK/register.log"; fail "ecasound -c failed"; }
if ! grep -q -F -- "-elv2:$uri," "$WORK/register.log"; then
  grep -E '^[0-9]+\. ' "$WORK/register.log" || true
  fail "ecasound's LV2 plug-ins (above) have no $uri"
fi
say "ecasound offers -elv2:$uri"

# ecasound starts every control it is not given at 0, lv2:default or not, the enabled port too
# (which bypasses the effect): it is given each control input's default, in port order, as
# lv2info shows them.
defaults=$(lv2info "$uri" | awk '
  function flush() { if (control && input) { printf "%s%s", sep, (def == "" ? 0 : def); sep = "," } }
  /^\tPort [0-9]+:/ { flush(); control = input = 0; def = "" }
  /#ControlPort$/ { control = 1 }
  /#InputPort$/ { input = 1 }
  /^\t\tDefault:/ { def = $2 }
  END { flush() }')
[ -n "$defaults" ] || fail "lv2info shows no control inputs of $uri"

in=$WORK/tones.wav
out=$WORK/filtered.wav
sox -n -r 48000 -c 2 -b 32 -e floating-point "$in" synth 3 sine 220 sine 6000 remix 1,2 1,2 gain -12
say "ecasound -f:f32_le,2,48000 -i $(basename "$in") -o $(basename "$out") -elv2:$uri,<the $(tr ',' '\n' <<<"$defaults" | wc -l) controls' defaults>"
status=0
host timeout 120 ecasound -q -f:f32_le,2,48000 -i "$in" -o "$out" "-elv2:$uri,$defaults" </dev/null >"$WORK/ecasound.log" 2>&1 ||
  status=$?
cat "$WORK/ecasound.log"
[ "$status" -eq 0 ] || fail "ecasound exited with $status"
check_output "$WORK/ecasound.log" ecasound
[ -s "$out" ] || fail "ecasound wrote no $out"
# ecasound writes no extended format chunk, which soxi warns about.
frames_in=$(soxi -s "$in" 2>/dev/null)
frames_out=$(soxi -s "$out" 2>/dev/null)
say "$frames_out frames out of $frames_in, $(soxi -c "$out" 2>/dev/null) channels"
[ "$frames_out" -eq "$frames_in" ] || fail "ecasound wrote $frames_out frames for $frames_in"
[ "$(soxi -c "$out" 2>/dev/null)" -eq 2 ] || fail "ecasound's output is not stereo"
check_not_silent "$out"

# RMS of channel CH of FILE from 0.5 s to 2.5 s through the sox filter given.
band() { sox -V1 "$1" -n remix "$2" trim 0.5 2 "${@:3}" stat 2>&1 | awk '/^RMS +amplitude/ { print $3 }'; }
for ch in 1 2; do
  low_in=$(band "$in" "$ch" sinc -1000)
  high_in=$(band "$in" "$ch" sinc 3000)
  low=$(band "$out" "$ch" sinc -1000)
  high=$(band "$out" "$ch" sinc 3000)
  read -r low_db high_db < <(awk -v a="$low" -v b="$low_in" -v c="$high" -v d="$high_in" \
    'function db(x, y) { return x > 0 ? 20 * log(x / y) / log(10) : -999 }
     BEGIN { printf "%.1f %.1f\n", db(a, b), db(c, d) }')
  say "channel $ch: 220 Hz at $low_db dB, 6 kHz at $high_db dB of the input's"
  awk -v d="$low_db" 'BEGIN { exit !(d > -3 && d < 3) }' || fail "the effect did not let 220 Hz through on channel $ch"
  awk -v d="$high_db" 'BEGIN { exit !(d < -20) }' || fail "the effect did not cut 6 kHz on channel $ch"
done
say "ecasound ran the effect: 220 Hz through, 6 kHz cut"
