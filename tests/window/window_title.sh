#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# corvan's window title as a window manager reads it, on an Xvfb server of the test's own: the
# UTF-8 _NET_WM_NAME is "Corvan — PRESET" for the preset playing, the legacy Latin-1 WM_NAME the
# same with a plain dash (not the UTF-8 bytes read as Latin-1), and both follow the preset when
# the right arrow key loads the next one.
# Usage: window_title.sh CORVAN
set -uo pipefail
DEADLINE=180 # seconds for the window to appear and for a title to change

say() { echo "window_title: $*"; }
fail() {
  echo "window_title: FAIL: $*" >&2
  exit 1
}
[ $# -eq 1 ] || fail "usage: $0 CORVAN"
corvan=$1
for tool in Xvfb xdotool xprop; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup-deps --test installs it)"
done
[ -x "$corvan" ] || fail "no program at $corvan"
# shellcheck source=xvfb_common.sh
source "$(dirname "$0")/xvfb_common.sh"

start_xvfb 1280x1024x24
# The CPU rasterizer: the title does not depend on how the window draws.
export SDL_VIDEODRIVER=x11 CORVAN_NO_OPENGL=1

# A fresh data folder whose preferences only keep the quick-start guide away.
quiet_data_dir "$WORK/data"

# libX11 and the driver keep a few blocks to the end; the headless tests check the program's leaks.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  "$corvan" --data-dir "$WORK/data" --audio-api none --size 800x500 >"$WORK/app.log" 2>&1 &
app_pid=$!
pids=("$app_pid" "${pids[@]}")
window=$(timeout "$DEADLINE" xdotool search --sync --onlyvisible --pid "$app_pid" 2>/dev/null | head -n 1)
[ -n "$window" ] || { cat "$WORK/app.log"; fail "corvan showed no window within $DEADLINE s"; }

# The value of a text property as xprop prints it, without the quotes.
property() { xprop -id "$window" "$1" | sed -n 's/^[^=]*= "\(.*\)"$/\1/p'; }

# expect_titles OLD: waits until _NET_WM_NAME names a preset and differs from OLD; checks WM_NAME.
expect_titles() {
  local old=$1 started
  started=$(date +%s)
  while :; do
    kill -0 "$app_pid" 2>/dev/null || { cat "$WORK/app.log"; fail "corvan exited"; }
    utf8=$(property _NET_WM_NAME)
    case $utf8 in "Corvan — "?*) [ "$utf8" != "$old" ] && break ;; esac
    [ $(($(date +%s) - started)) -ge "$DEADLINE" ] &&
      fail "_NET_WM_NAME is \"$utf8\", not \"Corvan — \" and a preset other than \"$old\""
    sleep 0.2
  done
  xprop -id "$window" _NET_WM_NAME | grep -q '(UTF8_STRING)' || fail "_NET_WM_NAME is not of type UTF8_STRING"
  xprop -id "$window" WM_NAME | grep -q '(STRING)' || fail "WM_NAME is not of type STRING"
  legacy=$(property WM_NAME)
  [ "$legacy" = "Corvan - ${utf8#Corvan — }" ] || fail "WM_NAME is \"$legacy\" where _NET_WM_NAME is \"$utf8\""
  say "_NET_WM_NAME \"$utf8\", WM_NAME \"$legacy\""
}

expect_titles ""
first=$utf8
# The program says which preset it plays: the title names the same.
grep -q -F "corvan: playing '$first'" "$WORK/app.log" || { cat "$WORK/app.log"; fail "the title is not the preset played"; }

say "right arrow: the next preset"
xdotool windowfocus --sync "$window"
xdotool key --window "$window" Right
expect_titles "$first"

kill -TERM "$app_pid"
for i in $(seq 600); do
  kill -0 "$app_pid" 2>/dev/null || break
  [ "$i" -eq 600 ] && fail "corvan did not exit within 60 s of SIGTERM"
  sleep 0.1
done
say "the title shows the preset, in both properties"
