# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the real-time check's scripts: the LV2 host scripts' helpers (logging, a scratch
# folder, user folders, a JACK dummy server, an X server) and the verdict of the shim's report.
source "$(dirname "${BASH_SOURCE[0]}")/../lv2/hosts/common.sh"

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
