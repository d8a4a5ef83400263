# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the real-time check's scripts: the LV2 host scripts' helpers (logging, a scratch
# folder, user folders, a JACK dummy server), an X server of the check's own, and the verdict of
# the shim's report.
source "$(dirname "${BASH_SOURCE[0]}")/../lv2/hosts/common.sh"

# An X server on a display number it picks itself.
start_xvfb() {
  say "starting Xvfb -displayfd"
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
  local pid=$! i
  on_exit "stop_pid $pid Xvfb"
  for i in $(seq 100); do
    [ -s "$WORK/display" ] && break
    kill -0 "$pid" 2>/dev/null || { cat "$WORK/xvfb.log"; fail "Xvfb exited at start"; }
    [ "$i" -eq 100 ] && { cat "$WORK/xvfb.log"; fail "Xvfb named no display within 10 s"; }
    sleep 0.1
  done
  DISPLAY=:$(head -n 1 "$WORK/display")
  export DISPLAY
  unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
  say "Xvfb is on DISPLAY=$DISPLAY"
}

# The shim's report (RT_SHIM_REPORT) must show render calls and no forbidden call; on a failure
# it is printed whole, each call with the stacks that made it.
check_report() {
  local report=$1 what=$2 line watched forbidden
  [ -s "$report" ] || fail "$what: the shim wrote no report (no render call was watched)"
  line=$(grep -E '^rt-shim: [0-9]+ render call\(s\) watched' "$report" | tail -n 1)
  watched=$(sed -E 's/^rt-shim: ([0-9]+) render.*/\1/' <<<"$line")
  forbidden=$(sed -E 's/.* ([0-9]+) forbidden call.*/\1/' <<<"$line")
  say "$what: $watched render calls watched, $forbidden forbidden calls"
  [ "${watched:-0}" -gt 0 ] || fail "$what: no render call was watched"
  if [ "${forbidden:-1}" -ne 0 ]; then
    cat "$report" >&2
    fail "$what: the audio thread made $forbidden forbidden calls inside the render call (above)"
  fi
}
