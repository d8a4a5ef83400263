#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# lv2_validate checks the bundle's Turtle against the installed LV2 specifications.
# Usage: validate.sh BUNDLE_DIR
source "$(dirname "$0")/common.sh"
[ $# -eq 1 ] || fail "usage: $0 BUNDLE_DIR"
bundle=$1
need lv2_validate sord_validate

files=("$bundle/manifest.ttl" "$bundle/corvan.ttl" "$bundle/presets.ttl")
for f in "${files[@]}"; do [ -s "$f" ] || fail "$f is missing or empty"; done

say "lv2_validate ${files[*]}"
status=0
lv2_validate "${files[@]}" >"$WORK/validate.log" 2>&1 || status=$?
grep -v '^Skipping file ' "$WORK/validate.log" || true
[ "$status" -eq 0 ] || fail "lv2_validate exited with $status"
# A file that does not parse is reported as an error line, yet counts as 0 errors.
grep -q -i -E '^error' "$WORK/validate.log" && fail "lv2_validate reported the problems above"
grep -q -E '^Found 0 errors among' "$WORK/validate.log" || fail "lv2_validate found errors"
say "0 errors"
