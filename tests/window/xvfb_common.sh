# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the window tests (sourced): a work folder and the processes to end, both cleaned up at
# exit, an X server of the test's own and a data folder whose preferences keep the quick-start guide
# from covering the panel. Expects fail() from the sourcing script.

WORK=$(mktemp -d)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT

# start_xvfb WxHxDEPTH [Xvfb options...]: starts Xvfb on a display number it picks itself, adds it
# to pids, sets xvfb_pid and exports DISPLAY.
start_xvfb() {
  local screen=$1 i
  shift
  # A server started before (window_fit.sh starts several) left its number here; the new one's
  # redirection truncates the file only once its shell runs, so the loop below could read the old
  # number first.
  rm -f "$WORK/display"
  Xvfb -displayfd 3 -screen 0 "$screen" "$@" -nolisten tcp -noreset 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
  xvfb_pid=$!
  pids+=("$xvfb_pid")
  for i in $(seq 100); do
    [ -s "$WORK/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$WORK/xvfb.log"; fail "Xvfb exited at start"; }
    [ "$i" -eq 100 ] && fail "Xvfb named no display within 10 s"
    sleep 0.1
  done
  export DISPLAY=:$(head -n 1 "$WORK/display")
  unset WAYLAND_DISPLAY
}

# quiet_data_dir DIR: a fresh data folder whose preferences only keep the quick start away
# (quiet-defaults.plist beside this file).
quiet_data_dir() {
  rm -rf "$1"
  mkdir -p "$1/config"
  cp "$(dirname "${BASH_SOURCE[0]}")/quiet-defaults.plist" "$1/config/defaults.plist"
}
