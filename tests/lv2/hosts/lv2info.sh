#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# lv2ls finds both plug-ins in the build's lv2 folder; lv2info shows each one's ports (the fixed
# ones, then one control port per host parameter with the parameter's range, and the effect's
# bypass, the quality, free-wheeling and latency; the audio ports as the stereo groups of the main output and input, choices with their
# named steps) and the factory presets, each for the plug-in it suits, all of them between the two, as
# the units list them through corvan-render.
# Usage: lv2info.sh LV2_DIR CORVAN_RENDER
source "$(dirname "$0")/common.sh"
[ $# -eq 2 ] || fail "usage: $0 LV2_DIR CORVAN_RENDER"
export LV2_PATH=$1
render=$2
need lv2ls lv2info
setup_user_folders "$render"
sanitizer_env_for "$LV2_PATH/corvan.lv2/corvan.so"

say "LV2_PATH=$LV2_PATH lv2ls"
host lv2ls | tee "$WORK/ls.txt"
for uri in urn:corvan:lv2:instrument urn:corvan:lv2:effect; do
  grep -q -x "$uri" "$WORK/ls.txt" || fail "lv2ls does not list $uri"
done
say "lv2ls -n"
host lv2ls -n | tee "$WORK/names.txt"
for name in "Corvan" "Corvan Effect"; do
  grep -q -x "$name" "$WORK/names.txt" || fail "lv2ls -n does not list \"$name\""
done

# "symbol min max default" for every port lv2info shows ("-" where a port has none).
ports_of() {
  awk '/^\tPort [0-9]+:/ { if (sym != "") print sym, min, max, def; sym = ""; min = max = def = "-" }
       /^\t\tSymbol:/ { sym = $2 } /^\t\tMinimum:/ { min = $2 } /^\t\tMaximum:/ { max = $2 }
       /^\t\tDefault:/ { def = $2 }
       END { if (sym != "") print sym, min, max, def }' "$1"
}
# The lines lv2info prints for the port of symbol $2 (its scale points come before the symbol).
port_block() {
  awk -v s="$2" '/^\tPort [0-9]+:/ { if (hit) { printf "%s", block; exit } block = ""; hit = 0 }
       { block = block $0 "\n" } /^\t\tSymbol:/ && $2 == s { hit = 1 } END { if (hit) printf "%s", block }' "$1"
}
# Port $2 of lv2info's output $1 shows every line pattern after it (grep -P).
expect_port() {
  local info=$1 symbol=$2 pattern block
  shift 2
  block=$(port_block "$info" "$symbol")
  [ -n "$block" ] || fail "lv2info shows no port $symbol"
  for pattern in "$@"; do
    grep -q -P -- "$pattern" <<<"$block" || fail "lv2info, port $symbol: no line /$pattern/ in
$block"
  done
}

# "identifier min max" of every host parameter corvan-render lists (fixed-width columns).
params_of() {
  "$render" --data-dir "$WORK/data" --list-params "$@" 2>/dev/null |
    awk 'NR == 1 { r = index($0, "range"); u = index($0, "unit"); next }
         { split(substr($0, r, u - r), range, " to "); print $2, range[1] + 0, range[2] + 0 }'
}

check_plugin() {
  local uri=$1 name=$2 fixed=$3 extra=$4 info=$WORK/info-${1##*:}.txt
  shift 4
  say "lv2info $uri"
  host lv2info "$uri" >"$info" 2>&1 || { cat "$info"; fail "lv2info $uri failed"; }
  check_output "$info" "lv2info $uri"
  grep -q -P "^\tName: +$name\$" "$info" || fail "lv2info $uri: the name is not \"$name\""

  ports_of "$info" >"$WORK/ports.txt"
  params_of "$@" >"$WORK/params.txt"
  [ -s "$WORK/params.txt" ] || fail "corvan-render --list-params $* listed nothing"
  local count expected
  count=$(wc -l <"$WORK/ports.txt")
  expected=$(($(wc -l <"$WORK/params.txt") + $(wc -w <<<"$fixed") + $(wc -w <<<"$extra")))
  say "$count ports ($fixed, then $((count - $(wc -w <<<"$fixed"))) controls)"
  [ "$count" -eq "$expected" ] || fail "$uri has $count ports, expected $expected"
  [ "$(head -n "$(wc -w <<<"$fixed")" "$WORK/ports.txt" | awk '{ printf "%s ", $1 }')" = "$fixed " ] ||
    fail "$uri: the first ports are not $fixed"
  # Every parameter is a control port with the parameter's range, and its default lies within it.
  for port in $extra; do
    grep -q "^$port " "$WORK/ports.txt" || fail "$uri has no port $port"
  done
  awk -v extra=" $extra " 'NR == FNR { min[$1] = $2; max[$1] = $3; next }
       $2 == "-" || index(extra, " " $1 " ") { next }
       { if (!($1 in min)) { print "no host parameter " $1; bad = 1; next }
         d = 1e-4 * (1 + max[$1] - min[$1])
         if ($2 < min[$1] - d || $2 > min[$1] + d || $3 < max[$1] - d || $3 > max[$1] + d) {
           print $1 ": port " $2 " to " $3 ", parameter " min[$1] " to " max[$1]; bad = 1 }
         if ($4 == "-") { print $1 ": no default"; bad = 1 }
         else if ($4 < $2 - d || $4 > $3 + d) { print $1 ": default " $4 " outside " $2 " to " $3; bad = 1 } }
       END { exit bad }' "$WORK/params.txt" "$WORK/ports.txt" || fail "$uri: control ports and parameters differ"
  grep -q -x 'syn_volume_k 0.000000 1.000000 0.700000' "$WORK/ports.txt" ||
    fail "$uri: syn_volume_k is not 0 to 1, default 0.7"

  # The audio ports as a stereo pair of the main output (and input), and choices by name.
  local pg=http://lv2plug.in/ns/ext/port-groups
  expect_port "$info" out_left "^\t\tGroup: +urn:corvan:lv2:group:audio_out\$" "^\t\tDesignation: +$pg#left\$"
  expect_port "$info" out_right "^\t\tGroup: +urn:corvan:lv2:group:audio_out\$" "^\t\tDesignation: +$pg#right\$"
  if grep -q -w in_left <<<"$fixed"; then
    expect_port "$info" in_left "^\t\tGroup: +urn:corvan:lv2:group:audio_in\$" "^\t\tDesignation: +$pg#left\$"
    expect_port "$info" in_right "^\t\tGroup: +urn:corvan:lv2:group:audio_in\$" "^\t\tDesignation: +$pg#right\$"
  fi
  expect_port "$info" vcf0_range_k '^\t\t\t0 = "Low"$' '^\t\t\t1 = "Middle"$' '^\t\t\t2 = "High"$' 'lv2core#enumeration$'
  expect_port "$info" ribbon_1_2_t '^\t\t\t0 = "Full span"$' '^\t\t\t1 = "Quarter span"$'
  expect_port "$info" arp_pitch1_k 'lv2core#integer$'
  say "stereo audio groups and named steps shown"

  # The preset menu: the factory presets its patches suit, by the name the unit gives them.
  awk '/^\tPresets:/ { on = 1; next } on && /^\t\t* +[^ ]/ { sub(/^[ \t]+/, ""); print; next } on { exit }' \
    "$info" | sort >"$WORK/presets-${uri##*:}.txt"
  [ -s "$WORK/presets-${uri##*:}.txt" ] || fail "$uri lists no presets"
  say "$(wc -l <"$WORK/presets-${uri##*:}.txt") presets"
}

check_plugin urn:corvan:lv2:instrument "Corvan" "events_in events_out out_left out_right" \
  "quality free_wheeling latency"
check_plugin urn:corvan:lv2:effect "Corvan Effect" "events_in events_out out_left out_right in_left in_right" \
  "enabled quality free_wheeling latency" --effect
# Between them, every factory preset.
"$render" --data-dir "$WORK/data" --list-presets 2>/dev/null | awk -F '\t' '$1 >= 0 { print $2 }' |
  sort >"$WORK/factory.txt"
[ -s "$WORK/factory.txt" ] || fail "corvan-render --list-presets listed nothing"
sort -u "$WORK/presets-instrument.txt" "$WORK/presets-effect.txt" >"$WORK/presets.txt"
diff "$WORK/factory.txt" "$WORK/presets.txt" || fail "the presets differ from the factory presets (< factory, > lv2info)"
say "both plug-ins listed, with their ports and presets ($(wc -l <"$WORK/presets.txt") between them)"
