#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The packages' LV2 bundle copied by a user with `cp -r` into ~/.lv2 of a fresh home: the copy
# holds no link out of itself (a link would break or point elsewhere once copied), and lv2apply
# plays the effect from the copy with the resources of the data package, found through
# $XDG_DATA_DIRS, and without them from the sound's data the plug-in carries.
# Usage: copied_installed_bundle.sh PREFIX   (the /usr of the unpacked packages)
source "$(dirname "$0")/../lv2/hosts/common.sh"
[ $# -eq 1 ] || fail "usage: $0 PREFIX"
prefix=$(realpath "$1")
need lv2apply sox soxi
[ -f "$prefix/lib/lv2/corvan.lv2/corvan.so" ] || fail "no bundle at $prefix/lib/lv2/corvan.lv2"
[ -d "$prefix/share/corvan/presets" ] || fail "no resources at $prefix/share/corvan"

export HOME=$WORK/home
mkdir -p "$HOME/.lv2"
say "cp -r $prefix/lib/lv2/corvan.lv2 ~/.lv2/"
cp -r "$prefix/lib/lv2/corvan.lv2" "$HOME/.lv2/"
copy=$HOME/.lv2/corvan.lv2
say "the copy: $(du -sh "$copy" | cut -f1)"
while IFS= read -r -d '' link; do
  target=$(realpath -m "$link")
  case $target in "$copy"/*) ;; *) fail "the copy's link $link points out of it, to $target" ;; esac
done < <(find "$copy" -type l -print0)

unset CORVAN_RESOURCES_DIR
export LV2_PATH=$HOME/.lv2
setup_user_folders "$prefix/bin/corvan-render"
sanitizer_env_for "$copy/corvan.so"

export XDG_DATA_DIRS=$prefix/share
apply_effect

say "without the data package's files"
export XDG_DATA_DIRS=$WORK/no-data
apply_effect
say "the copied bundle plays with the data package's files and without them"
