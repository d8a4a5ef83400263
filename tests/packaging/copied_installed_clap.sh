#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The packages' corvan.clap copied by a user into ~/.clap of a fresh home: qtractor's plug-in
# scanner (a CLAP host's own, without windows) lists both plug-ins from the copy with all their
# parameters, with the data package's resources found through $XDG_DATA_DIRS and without them
# (from the sound's data the plug-in carries).
# Usage: copied_installed_clap.sh PREFIX   (the /usr of the unpacked packages)
source "$(dirname "$0")/../lv2/hosts/common.sh"
[ $# -eq 1 ] || fail "usage: $0 PREFIX"
prefix=$(realpath "$1")
scanner=""
for dir in /usr/lib/x86_64-linux-gnu/qtractor /usr/lib/aarch64-linux-gnu/qtractor /usr/lib/qtractor; do
  [ -x "$dir/qtractor_plugin_scan" ] && scanner=$dir/qtractor_plugin_scan && break
done
[ -n "$scanner" ] || fail "qtractor_plugin_scan is missing (scripts/setup-deps --test installs qtractor)"
[ -f "$prefix/lib/clap/corvan.clap" ] || fail "no corvan.clap at $prefix/lib/clap"
ports=$(dirname "$0")/../../CorvanExtension/plugin/ports.txt

export HOME=$WORK/home
mkdir -p "$HOME/.clap"
say "cp $prefix/lib/clap/corvan.clap ~/.clap/"
cp "$prefix/lib/clap/corvan.clap" "$HOME/.clap/"
clap=$HOME/.clap/corvan.clap
unset CORVAN_RESOURCES_DIR
setup_user_folders "$prefix/bin/corvan-render"
sanitizer_env_for "$clap"

# Free-wheeling and latency are ports an LV2 host feeds and reads, no parameters of the others.
pinned() {
  awk -v s="[$1]" '/^\[/ { on = ($0 == s); next }
    on && /^[0-9]+ / && $2 != "free_wheeling" && $2 != "latency" { n++ } END { print n + 0 }' "$ports"
}
scan() { echo "CLAP:$clap" | host "$scanner" >"$WORK/scan.txt" 2>"$WORK/scan.err" || true; cat "$WORK/scan.txt"; }

export XDG_DATA_DIRS=$prefix/share
say "echo CLAP:$clap | qtractor_plugin_scan (XDG_DATA_DIRS=$XDG_DATA_DIRS)"
show_on_failure "the scanner's messages" "$WORK/scan.err"
scan
for expected in "CLAP|Corvan|0:2|1:0|$(pinned instrument):0|0" "CLAP|Corvan Effect|2:2|1:0|$(pinned effect):0|1"; do
  grep -q -F -x -e "$expected" <(cut -d'|' -f1-5,8 "$WORK/scan.txt") || fail "the scanner lists no line \"$expected\""
done

say "without the data package's files"
export XDG_DATA_DIRS=$WORK/no-data
scan
for expected in "CLAP|Corvan|0:2|1:0|$(pinned instrument):0|0" "CLAP|Corvan Effect|2:2|1:0|$(pinned effect):0|1"; do
  grep -q -F -x -e "$expected" <(cut -d'|' -f1-5,8 "$WORK/scan.txt") || fail "without the data package the scanner lists no line \"$expected\""
done
say "the copied corvan.clap plays with corvan-data's files and without them"
