#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# corvan.clap's instrument or effect played by corvan_rt_clap_host with the preloaded shim, over
# every factory preset of the instrument (play_plugin.sh): no allocation, lock, condition, sleep
# or kernel call on the audio thread inside process().
# Usage: clap.sh BUILD_DIR instrument|effect [HOST ARGS...]
source "$(dirname "$0")/common.sh"
source "$(dirname "$0")/play_plugin.sh"
[ $# -ge 2 ] || fail "usage: $0 BUILD_DIR instrument|effect [HOST ARGS...]"
build=$(realpath "$1")
play_plugin clap CLAP "$build" "$build/clap/corvan.clap" "${@:2}"
