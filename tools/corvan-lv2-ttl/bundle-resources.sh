#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Gives the build's LV2 bundle a "resources" folder of its own, so that a copy of the bundle (in
# ~/.lv2, say) plays without the build tree. Hard links where the file system allows them: the
# bundle then costs no space of its own.
# Usage: bundle-resources.sh RESOURCES_DIR BUNDLE_DIR
set -euo pipefail
from=$1
bundle=$2
fresh=$bundle/.resources.new
rm -rf "$fresh"
cp -al "$from" "$fresh" 2>/dev/null || { rm -rf "$fresh"; cp -a "$from" "$fresh"; }
rm -rf "$bundle/resources"
mv "$fresh" "$bundle/resources"
