#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# jalv runs one of the plug-ins as a JACK client on a dummy server of this test's own: its ports
# appear, it is silent until a source plays into it (notes for the instrument, a click for the
# effect), then what it puts out is recorded and must not be silent; SIGINT ends jalv with status
# 0, and neither the plug-in nor the sanitizers complain.
# Usage: jalv.sh LV2_DIR CORVAN_RENDER instrument|effect
source "$(dirname "$0")/common.sh"
[ $# -eq 3 ] || fail "usage: $0 LV2_DIR CORVAN_RENDER instrument|effect"
export LV2_PATH=$1
render=$2
variant=$3
uri=urn:corvan:lv2:$variant
ports=(events_in events_out out_left out_right)
case $variant in
  instrument) ;;
  effect) ports+=(in_left in_right) ;;
  *) fail "no plug-in variant \"$variant\"" ;;
esac
need jalv jackd jack_lsp jack_connect jack_rec jack_midiseq jack_metro sox
setup_user_folders "$render"
sanitizer_env_for "$LV2_PATH/corvan.lv2/corvan.so"
start_jackd "jalv-$variant"

client=corvan-jalv
say "jalv -i -x -n $client $uri"
# Not through host(): $! must be jalv itself (env executes it in place).
env "${HOST_ENV[@]}" jalv -i -x -n "$client" "$uri" </dev/null >"$WORK/jalv.log" 2>&1 &
jalv_pid=$!
on_exit "stop_pid $jalv_pid jalv"
show_log() { grep -v -E '^[a-z0-9_]+ = ' "$WORK/jalv.log" || true; }
show_on_failure "jalv's output" "$WORK/jalv.log"

for i in $(seq 300); do
  kill -0 "$jalv_pid" 2>/dev/null || fail "jalv exited before its ports appeared"
  # Not grep -q: it would stop reading, and under pipefail jack_lsp dying of the closed pipe fails.
  jack_lsp 2>/dev/null | grep -x "$client:out_right" >/dev/null && break
  [ "$i" -eq 300 ] && fail "jalv's ports did not appear within 30 s"
  sleep 0.1
done
say "jack_lsp -t (while jalv runs)"
jack_lsp -t | tee "$WORK/lsp.txt"
for p in "${ports[@]}"; do
  grep -q -x "$client:$p" "$WORK/lsp.txt" || fail "jalv has no port $client:$p"
done

record() {
  say "jack_rec: $2 s of $client:out_left and out_right"
  timeout 30 jack_rec -f "$1" -d "$2" -b 32 "$client:out_left" "$client:out_right" >"$WORK/rec.log" 2>&1 ||
    { cat "$WORK/rec.log"; fail "jack_rec failed"; }
}
# So that the sound recorded below is the plug-in's answer to the source.
record "$WORK/idle.wav" 1
for ch in 1 2; do
  peak=$(peak_of "$WORK/idle.wav" "$ch")
  say "channel $ch with nothing played in: peak $peak"
  awk -v p="$peak" 'BEGIN { exit !(p < 0.0001) }' || fail "$variant sounds with nothing played into it"
done

if [ "$variant" = instrument ]; then
  # C4 and E4 held for most of each second, over and over.
  say "jack_midiseq corvan-notes: C4 and E4, in a 1 s loop, into $client:events_in"
  jack_midiseq corvan-notes 48000 0 60 36000 12000 64 30000 >"$WORK/source.log" 2>&1 &
  source_pid=$!
  source_ports=(corvan-notes:out)
  inputs=(events_in)
else
  say "jack_metro corvan-click: 440 Hz clicks at 240 bpm, into $client:in_left and in_right"
  jack_metro -n corvan-click -b 240 -f 440 -D 100 >"$WORK/source.log" 2>&1 &
  source_pid=$!
  source_ports=(corvan-click:240_bpm corvan-click:240_bpm)
  inputs=(in_left in_right)
fi
on_exit "stop_pid $source_pid source"
for i in $(seq 100); do
  jack_lsp 2>/dev/null | grep -x "${source_ports[0]}" >/dev/null && break
  [ "$i" -eq 100 ] && { cat "$WORK/source.log"; fail "the source's port ${source_ports[0]} did not appear"; }
  sleep 0.1
done
for i in "${!inputs[@]}"; do
  jack_connect "${source_ports[$i]}" "$client:${inputs[$i]}" || fail "jack_connect ${source_ports[$i]} $client:${inputs[$i]}"
done

record "$WORK/out.wav" 2
check_not_silent "$WORK/out.wav"

kill -0 "$jalv_pid" 2>/dev/null || fail "jalv exited before SIGINT"
say "SIGINT to jalv"
kill -INT "$jalv_pid"
for i in $(seq 200); do
  kill -0 "$jalv_pid" 2>/dev/null || break
  [ "$i" -eq 200 ] && fail "jalv did not exit within 20 s of SIGINT"
  sleep 0.1
done
status=0
wait "$jalv_pid" || status=$?
say "jalv's output (control values left out)"
show_log
[ "$status" -eq 0 ] || fail "jalv exited with status $status"
check_output "$WORK/jalv.log" jalv
say "jalv ran $uri and exited with 0"
