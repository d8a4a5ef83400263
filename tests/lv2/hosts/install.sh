#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# `cmake --install` into a scratch prefix; then, with LV2_PATH on <prefix>/lib/lv2 alone and
# CORVAN_RESOURCES_DIR unset, lv2ls finds both plug-ins and lv2apply runs the installed effect,
# which must read its resources from <prefix>/share/corvan and nothing of the build tree (checked
# with strace where it can trace). The VST3 bundle is in <prefix>/lib/vst3, and Ardour's VST3
# scanner, where it is installed, makes both classes from it, reading the same resources.
# Usage: install.sh CMAKE BUILD_DIR
source "$(dirname "$0")/common.sh"
[ $# -eq 2 ] || fail "usage: $0 CMAKE BUILD_DIR"
cmake=$1
build=$(realpath "$2")
need lv2ls lv2apply sox soxi

prefix=$WORK/prefix
say "$cmake --install $build --prefix $prefix"
start=$(date +%s%N)
"$cmake" --install "$build" --prefix "$prefix" >"$WORK/install.log" 2>&1 ||
  { tail -20 "$WORK/install.log"; fail "cmake --install failed"; }
say "installed $(grep -c -E '^-- (Installing|Up-to-date):' "$WORK/install.log") files, $(du -sh "$prefix" | cut -f1), in $((($(date +%s%N) - start) / 1000000)) ms"
prefix=$(realpath "$prefix")
bundle=$prefix/lib/lv2/corvan.lv2
for f in "$bundle/corvan.so" "$bundle/manifest.ttl" "$bundle/corvan.ttl" "$bundle/presets.ttl" \
  "$prefix/share/corvan/presets"; do
  [ -e "$f" ] || fail "not installed: $f"
done

unset CORVAN_RESOURCES_DIR
export LV2_PATH=$prefix/lib/lv2
# The installed program sets up the user folders, as the desktop program does on its first run.
setup_user_folders "$prefix/bin/corvan-render"
sanitizer_env_for "$bundle/corvan.so"

say "LV2_PATH=$LV2_PATH lv2ls"
host lv2ls | tee "$WORK/ls.txt"
for uri in urn:corvan:lv2:instrument urn:corvan:lv2:effect; do
  grep -q -x "$uri" "$WORK/ls.txt" || fail "lv2ls does not list $uri from the installed bundle"
done

tracer=()
if command -v strace >/dev/null && strace -f -qq --seccomp-bpf -e trace=openat -o /dev/null true 2>/dev/null; then
  tracer=(strace -f -qq --seccomp-bpf -e trace=openat -o "$WORK/opened.txt")
else
  echo "WARNING: strace cannot trace here: which resources the plug-in reads is not checked" >&2
fi
apply_effect "${tracer[@]}"

if [ ${#tracer[@]} -gt 0 ]; then
  # Files opened, with success, by path.
  opened() { grep -F "\"$1" "$WORK/opened.txt" | grep -E '\) = [0-9]+$' || true; }
  [ -n "$(opened "$bundle/corvan.so")" ] || fail "lv2apply did not load $bundle/corvan.so"
  resources=$(opened "$prefix/share/corvan/presets/" | wc -l)
  say "the installed plug-in opened $resources files of $prefix/share/corvan/presets"
  [ "$resources" -gt 0 ] || fail "the installed plug-in read no presets from $prefix/share/corvan"
  if grep -F "\"$build/" "$WORK/opened.txt"; then
    fail "the installed plug-in opened the files of the build tree above"
  fi
fi
say "the installed bundle works on its own"

vst3=$prefix/lib/vst3/Corvan.vst3
vst3_object=$vst3/Contents/$(uname -m)-linux/Corvan.so
[ -f "$vst3_object" ] || fail "not installed: $vst3_object"
scanner=""
for candidate in /usr/lib/ardour7/ardour-vst3-scanner /usr/lib/*/ardour7/ardour-vst3-scanner; do
  [ -x "$candidate" ] && scanner=$candidate && break
done
if [ -z "$scanner" ]; then
  echo "skip the installed VST3 bundle's scan: Ardour's ardour-vst3-scanner is not installed"
  exit 0
fi
sanitizer_env_for "$vst3_object"
preload_for_ardour
rm -f "$WORK/opened.txt"
say "$scanner $vst3"
HOME=$WORK/home XDG_CACHE_HOME=$WORK/home/.cache host env LD_LIBRARY_PATH="$(dirname "$scanner")" \
  "${tracer[@]}" "$scanner" -v "$vst3" >"$WORK/scan.log" 2>&1 || { cat "$WORK/scan.log"; fail "the scan failed"; }
for id in 08D015B0A3E64AB19D4E4923170A4569 16BB69D17C974D28B8F4F3B99CC38773; do
  grep -q "VST3Info uid=\"$id\"" "$WORK/scan.log" || { cat "$WORK/scan.log"; fail "the scan did not list class $id"; }
done
if [ ${#tracer[@]} -gt 0 ]; then
  resources=$(opened "$prefix/share/corvan/presets/" | wc -l)
  say "the installed VST3 classes opened $resources files of $prefix/share/corvan/presets"
  [ "$resources" -gt 0 ] || fail "the installed VST3 classes read no presets from $prefix/share/corvan"
  if grep -F "\"$build/" "$WORK/opened.txt"; then
    fail "the installed VST3 bundle opened the files of the build tree above"
  fi
fi
say "the installed VST3 bundle works on its own"
