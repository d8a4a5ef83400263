# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the Ardour scripts beside it, after common.sh: which plug-in Ardour loads, LV2 from
# the build's lv2 folder or VST3 from its bundle, and a home of the test's own that holds Ardour's
# configuration and caches, the VST3 bundle where hosts look for it and scanned as Ardour's "Scan
# for plug-ins" does.

# ardour_plugin lv2|vst3 LV2_DIR|VST3_BUNDLE instrument|effect
# Sets uri (the id Ardour knows the plug-in by: the LV2 URI or the VST3 class id), other (the
# other variant's), so (the shared object the host loads) and, for VST3, bundle; for LV2 exports
# LV2_PATH. Exports CORVAN_ARDOUR_FORMAT and CORVAN_ARDOUR_ID for ardour-session.lua.
ardour_plugin() {
  local format=$1 dir=$2 variant=$3 candidate
  if [ "$format" = lv2 ]; then
    LV2_PATH=$(cd "$dir" && pwd) || fail "no folder $dir"
    export LV2_PATH
    need lv2info
    uri=urn:corvan:lv2:$variant
    case $variant in
      instrument) other=urn:corvan:lv2:effect ;;
      effect) other=urn:corvan:lv2:instrument ;;
      *) fail "no plug-in variant \"$variant\"" ;;
    esac
    so=$(plugin_binary "$uri")
  else
    bundle=$(cd "$dir" && pwd) || fail "no bundle $dir"
    case $variant in
      instrument) uri=08D015B0A3E64AB19D4E4923170A4569 other=16BB69D17C974D28B8F4F3B99CC38773 ;;
      effect) uri=16BB69D17C974D28B8F4F3B99CC38773 other=08D015B0A3E64AB19D4E4923170A4569 ;;
      *) fail "no plug-in variant \"$variant\"" ;;
    esac
    so=""
    for candidate in "$bundle"/Contents/*-linux/Corvan.so; do
      [ -f "$candidate" ] && so=$candidate && break
    done
    [ -n "$so" ] || fail "no Contents/<arch>-linux/Corvan.so in $bundle"
  fi
  export CORVAN_ARDOUR_FORMAT=$format CORVAN_ARDOUR_ID=$uri
}

# ardour_home lv2|vst3: HOME and the XDG folders in $WORK/home. LV2: the units' vocabulary (each
# unit's format) joins LV2_PATH, as a host finds it among the system's bundles, with no other
# plug-in beside it. VST3: the bundle linked into ~/.vst3, and Ardour's scanner run on it
# (Ardour reads the scanner's cache and scans nothing itself); both classes must be listed. Call
# after ardour_plugin and sanitizer_env_for.
ardour_home() {
  local format=$1 scanner="" candidate id
  export HOME=$WORK/home XDG_CONFIG_HOME=$WORK/home/.config XDG_DATA_HOME=$WORK/home/.local/share \
    XDG_CACHE_HOME=$WORK/home/.cache
  mkdir -p "$XDG_CONFIG_HOME/ardour7/scripts" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
  if [ "$format" = lv2 ]; then
    if [ -d /usr/lib/lv2/units.lv2 ]; then
      mkdir -p "$WORK/lv2-specs"
      ln -s /usr/lib/lv2/units.lv2 "$WORK/lv2-specs/units.lv2"
      LV2_PATH=$LV2_PATH:$WORK/lv2-specs
    fi
    return 0
  fi
  mkdir -p "$HOME/.vst3"
  ln -s "$bundle" "$HOME/.vst3/Corvan.vst3"
  for candidate in /usr/lib/ardour7/ardour-vst3-scanner /usr/lib/*/ardour7/ardour-vst3-scanner; do
    [ -x "$candidate" ] && scanner=$candidate && break
  done
  [ -n "$scanner" ] || fail "Ardour's ardour-vst3-scanner is not installed"
  say "$scanner $HOME/.vst3/Corvan.vst3"
  host env LD_LIBRARY_PATH="$(dirname "$scanner")" timeout 120 "$scanner" -v "$HOME/.vst3/Corvan.vst3" \
    >"$WORK/scan.log" 2>&1 || { cat "$WORK/scan.log"; fail "ardour-vst3-scanner failed"; }
  for id in 08D015B0A3E64AB19D4E4923170A4569 16BB69D17C974D28B8F4F3B99CC38773; do
    grep -q "VST3Info uid=\"$id\"" "$WORK/scan.log" || { cat "$WORK/scan.log"; fail "the scan did not list class $id"; }
  done
  say "ardour-vst3-scanner lists both classes"
}
