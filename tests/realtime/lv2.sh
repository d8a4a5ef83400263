#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The LV2 instrument or effect played by corvan_rt_lv2_host with the preloaded shim, its panel open
# on an X server of the check's own, over every factory preset: no allocation, lock, condition,
# sleep or kernel call on the audio thread inside run().
# Usage: lv2.sh BUILD_DIR instrument|effect [HOST ARGS...]
source "$(dirname "$0")/common.sh"
[ $# -ge 2 ] || fail "usage: $0 BUILD_DIR instrument|effect [HOST ARGS...]"
build=$(realpath "$1")
variant=$2
shift 2
need Xvfb
shim=$build/tests/realtime/libcorvan_rt_shim.so
rt_host=$build/tests/realtime/corvan_rt_lv2_host
[ -f "$shim" ] && [ -x "$rt_host" ] || fail "build the targets corvan_rt_shim and corvan_rt_lv2_host in $build"
export LV2_PATH=$build/lv2
setup_user_folders "$build/apps/corvan-render/corvan-render"
start_xvfb 1600x1000x24
report=$WORK/report.txt
show_on_failure "the host's output" "$WORK/host.log"
say "corvan_rt_lv2_host --plugin $variant $* (shim preloaded)"
status=0
LD_PRELOAD=$shim RT_SHIM_REPORT=$report "$rt_host" --plugin "$variant" "$@" >"$WORK/host.log" 2>&1 || status=$?
grep '^rt-host: ' "$WORK/host.log" | tail -n 3
check_report "$report" "the $variant"
[ "$status" -eq 0 ] || fail "corvan_rt_lv2_host exited with $status"
say "the $variant: clean"
