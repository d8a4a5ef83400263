#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Corvan.vst3's instrument or effect played by corvan_rt_vst3_host with the preloaded shim, over
# every factory preset of the instrument (as corvan-render saves its state): no allocation, lock,
# condition, sleep or kernel call on the audio thread inside process().
# Usage: vst3.sh BUILD_DIR instrument|effect [HOST ARGS...]
source "$(dirname "$0")/common.sh"
[ $# -ge 2 ] || fail "usage: $0 BUILD_DIR instrument|effect [HOST ARGS...]"
build=$(realpath "$1")
variant=$2
shift 2
shim=$build/tests/realtime/libcorvan_rt_shim.so
rt_host=$build/tests/realtime/corvan_rt_vst3_host
so=""
for candidate in "$build"/vst3/Corvan.vst3/Contents/*-linux/Corvan.so; do
  [ -f "$candidate" ] && so=$candidate && break
done
render=$build/apps/corvan-render/corvan-render
[ -f "$shim" ] && [ -x "$rt_host" ] && [ -n "$so" ] ||
  fail "build the targets corvan_rt_shim, corvan_rt_vst3_host and corvan_vst3 in $build"
setup_user_folders "$render"

# The instrument's factory presets as full states; the effect plays its template's own.
states=()
mkdir -p "$WORK/states"
if [ "$variant" = instrument ]; then
  while IFS= read -r preset; do
    name=${preset#"$build/Resources/presets/"}
    name=${name%.crvp}
    out=$WORK/states/${#states[@]}.state
    "$render" --preset "$name" --seconds 0.01 -o /dev/null --state-out "$out" >/dev/null 2>&1 ||
      fail "corvan-render could not save the state of $name"
    states+=("$out")
  done < <(find "$build/Resources/presets" -name '*.crvp' ! -path '*/TEMPLATES/*' | sort)
fi
say "${#states[@]} state(s) saved"

report=$WORK/report.txt
show_on_failure "the host's output" "$WORK/host.log"
say "corvan_rt_vst3_host --plugin $variant $* (shim preloaded)"
status=0
LD_PRELOAD=$shim RT_SHIM_REPORT=$report "$rt_host" --vst3 "$so" --plugin "$variant" "$@" "${states[@]}" \
  >"$WORK/host.log" 2>&1 || status=$?
grep '^rt-vst3-host: ' "$WORK/host.log" | tail -n 3
check_report "$report" "the VST3 $variant"
[ "$status" -eq 0 ] || fail "corvan_rt_vst3_host exited with $status"
say "the VST3 $variant: clean"
