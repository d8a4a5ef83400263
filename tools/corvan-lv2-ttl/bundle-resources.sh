#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Gives the build's LV2 bundle a "resources" folder of its own, so that a copy of the bundle (in
# ~/.lv2, say) plays without the build tree. Hard links where the file system allows them: the
# bundle then costs no space of its own.
# Files named after BUNDLE_DIR (top level of RESOURCES_DIR) are left out: no Linux code path
# loads them, and a copied bundle would carry them for nothing.
# Usage: bundle-resources.sh RESOURCES_DIR BUNDLE_DIR [LEFT_OUT...]
set -euo pipefail
from=$1
bundle=$2
shift 2
fresh=$bundle/.resources.new
rm -rf "$fresh"
cp -al "$from" "$fresh" 2>/dev/null || { rm -rf "$fresh"; cp -a "$from" "$fresh"; }
for name in "$@"; do
  rm -f "$fresh/$name"
done
rm -rf "$bundle/resources"
mv "$fresh" "$bundle/resources"
