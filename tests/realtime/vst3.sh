#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Corvan.vst3's instrument or effect played by corvan_rt_vst3_host with the preloaded shim, over
# every factory preset of the instrument (play_plugin.sh): no allocation, lock, condition, sleep
# or kernel call on the audio thread inside process().
# Usage: vst3.sh BUILD_DIR instrument|effect [HOST ARGS...]
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/play_plugin.sh"
[ $# -ge 2 ] || fail "usage: $0 BUILD_DIR instrument|effect [HOST ARGS...]"
build=$(realpath "$1")
# The bundle's object for this machine's architecture.
so=""
for candidate in "$build"/vst3/Corvan.vst3/Contents/*-linux/Corvan.so; do
  [ -f "$candidate" ] && so=$candidate && break
done
play_plugin vst3 VST3 "$build" "$so" "${@:2}"
