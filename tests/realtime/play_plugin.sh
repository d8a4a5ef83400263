# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by clap.sh and vst3.sh, after common.sh: a plug-in's instrument or effect played by the
# format's host of ours (corvan_rt_FORMAT_host) with the preloaded shim, over every factory preset
# of the instrument (as corvan-render saves its state): no allocation, lock, condition, sleep or
# kernel call on the audio thread inside process().

# play_plugin FORMAT LABEL BUILD_DIR PLUGIN instrument|effect [HOST ARGS...]: PLUGIN is the object
# the host opens (empty when the build has none); LABEL names the format in the report.
play_plugin() {
  local format=$1 label=$2 build=$3 plugin=$4 variant=$5
  shift 5
  local shim=$build/tests/realtime/libcorvan_rt_shim.so
  local rt_host=$build/tests/realtime/corvan_rt_${format}_host
  local render=$build/apps/corvan-render/corvan-render
  [ -f "$shim" ] && [ -x "$rt_host" ] && [ -n "$plugin" ] && [ -f "$plugin" ] ||
    fail "build the targets corvan_rt_shim, corvan_rt_${format}_host and corvan_$format in $build"
  setup_user_folders "$render"

  # The instrument's factory presets as full states; the effect plays its template's own.
  local states=() preset name out
  mkdir -p "$WORK/states"
  if [ "$variant" = instrument ]; then
    while IFS= read -r preset; do
      name=${preset#"$build/Resources/presets/"}
      name=${name%.crvp}
      out=$WORK/states/${#states[@]}.state
      "$render" --preset "$name" --seconds 0.01 -o /dev/null --state-out "$out" >/dev/null 2>&1 ||
        fail "corvan-render could not save the state of $name"
      states+=("$out")
    done < <(find "$build/Resources/presets" -name '*.crvp' ! -path '*/TEMPLATES/*' | sort)
  fi
  say "${#states[@]} state(s) saved"

  local report=$WORK/report.txt status=0
  show_on_failure "the host's output" "$WORK/host.log"
  say "corvan_rt_${format}_host --plugin $variant $* (shim preloaded)"
  LD_PRELOAD=$shim RT_SHIM_REPORT=$report "$rt_host" "--$format" "$plugin" --plugin "$variant" "$@" "${states[@]}" \
    >"$WORK/host.log" 2>&1 || status=$?
  grep "^rt-$format-host: " "$WORK/host.log" | tail -n 3
  check_report "$report" "the $label $variant"
  [ "$status" -eq 0 ] || fail "corvan_rt_${format}_host exited with $status"
  say "the $label $variant: clean"
}
