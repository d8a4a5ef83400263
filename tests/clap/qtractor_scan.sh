#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# qtractor's plug-in scanner, a CLAP host's own that runs without windows, opens corvan.clap and
# lists both plug-ins: the instrument with no audio input, a stereo output and one note input, the
# effect stereo in and out, each with as many parameters as the LV2 port table pins for it.
# Usage: qtractor_scan.sh SCANNER CORVAN_CLAP CORVAN_RENDER PORTS_TXT
source "$(dirname "$0")/../lv2/hosts/common.sh"
[ $# -eq 4 ] || fail "usage: $0 SCANNER CORVAN_CLAP CORVAN_RENDER PORTS_TXT"
scanner=$1 clap=$2 ports=$4
setup_user_folders "$3"
sanitizer_env_for "$clap"

# The table's lines under each section ("INDEX SYMBOL").
# Free-wheeling and latency are ports an LV2 host feeds and reads, no parameters of the others.
pinned() {
  awk -v s="[$1]" '/^\[/ { on = ($0 == s); next }
    on && /^[0-9]+ / && $2 != "free_wheeling" && $2 != "latency" { n++ } END { print n + 0 }' "$ports"
}
instrument_params=$(pinned instrument)
effect_params=$(pinned effect)

# Through a link in a folder of its own, as a user links it into ~/.clap: it still finds its
# resources (here the build tree's).
mkdir -p "$WORK/clap"
ln -s "$(realpath "$clap")" "$WORK/clap/corvan.clap"
clap=$WORK/clap/corvan.clap
say "echo CLAP:$clap | $(basename "$scanner")"
show_on_failure "the scanner's messages" "$WORK/scan.err"
echo "CLAP:$clap" | host "$scanner" >"$WORK/scan.txt" 2>"$WORK/scan.err" || fail "the scanner exited with $?"
cat "$WORK/scan.txt"
check_output "$WORK/scan.err" "the scanner"
# CLAP|NAME|AUDIO IN:OUT|NOTES IN:OUT|PARAMETERS IN:OUT|FLAGS|FILE|INDEX|ID
expect() {
  grep -q -F -x -e "$1" <(cut -d'|' -f1-5,8 "$WORK/scan.txt") || fail "the scanner lists no line \"$1\""
}
expect "CLAP|Corvan|0:2|1:0|$instrument_params:0|0"
expect "CLAP|Corvan Effect|2:2|1:0|$effect_params:0|1"
[ "$(wc -l <"$WORK/scan.txt")" -eq 2 ] || fail "the scanner lists other plug-ins than the two"
say "the scanner lists both plug-ins"
