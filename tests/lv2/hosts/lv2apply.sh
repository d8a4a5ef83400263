#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# lv2apply processes a sine through the effect from the build's lv2 folder.
# Usage: lv2apply.sh LV2_DIR CORVAN_RENDER
source "$(dirname "$0")/common.sh"
[ $# -eq 2 ] || fail "usage: $0 LV2_DIR CORVAN_RENDER"
export LV2_PATH=$1
need lv2apply sox soxi
setup_user_folders "$2"
sanitizer_env_for "$LV2_PATH/corvan.lv2/corvan.so"
apply_effect
say "lv2apply ran the effect"
