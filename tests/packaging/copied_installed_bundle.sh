#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The packages' LV2 bundle copied by a user with `cp -r` into ~/.lv2 of a fresh home: the copy
# holds no link out of itself (a link would break or point elsewhere once copied), and lv2apply
# plays the effect from the copy with the resources of the data package, found through
# $XDG_DATA_DIRS. Without them the plug-in is not made and says to install corvan-data.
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

# lv2apply itself may crash on the instance it was refused (it does not check): only the refusal
# and the plug-in's words count.
say "without the data package's files"
export XDG_DATA_DIRS=$WORK/no-data
status=0
env "${HOST_ENV[@]}" lv2apply -i "$WORK/sine.wav" -o "$WORK/none.wav" urn:corvan:lv2:effect >"$WORK/none.log" 2>&1 || status=$?
cat "$WORK/none.log"
[ "$status" -ne 0 ] || fail "lv2apply made the effect without any resources"
grep -q "install corvan-data" "$WORK/none.log" || fail "the plug-in did not say to install corvan-data"
say "the copied bundle plays from corvan-data's files and asks for them when they are missing"
