#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What draws corvan's window on an Xvfb server of the test's own, whose OpenGL is Mesa's software
# llvmpipe: by default (auto) the CPU rasterizer, saying that OpenGL here is a software renderer;
# --renderer gl takes OpenGL anyway and --renderer cpu never tries it. One start-up line says which
# and why; each run ends on SIGTERM with status 0.
# Usage: window_renderer.sh CORVAN
set -uo pipefail
say() { echo "window_renderer: $*"; }
fail() {
  echo "window_renderer: FAIL: $*" >&2
  exit 1
}
[ $# -eq 1 ] || fail "usage: $0 CORVAN"
corvan=$1
for tool in Xvfb; do command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup-deps --test installs it)"; done
[ -x "$corvan" ] || fail "no program at $corvan"
# shellcheck source=xvfb_common.sh
source "$(dirname "$0")/xvfb_common.sh"
start_xvfb 1280x800x24 +extension GLX
export SDL_VIDEODRIVER=x11 LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=2
unset CORVAN_NO_OPENGL

# run NAME EXPECTED-LINE [corvan options...]: starts the window, waits until it runs, checks the one
# start-up line about drawing, and ends it with SIGTERM.
run() {
  local name=$1 expected=$2 log=$WORK/$1.log i status=0
  shift 2
  quiet_data_dir "$WORK/data-$name"
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    "$corvan" --data-dir "$WORK/data-$name" --audio-api none --size 800x600 "$@" >"$log" 2>&1 &
  local pid=$!
  pids=("$pid" "${pids[@]}")
  for i in $(seq 1800); do
    grep -q "corvan: running" "$log" && break
    kill -0 "$pid" 2>/dev/null || { cat "$log"; fail "$name: corvan exited before running"; }
    [ "$i" -eq 1800 ] && { cat "$log"; fail "$name: corvan did not run within 180 s"; }
    sleep 0.1
  done
  kill -TERM "$pid"
  wait "$pid" || status=$?
  pids=("${pids[@]:1}")
  [ "$status" -eq 0 ] && grep -q "corvan: bye" "$log" || { cat "$log"; fail "$name: exit status $status after SIGTERM"; }
  [ "$(grep -c "drawing with" "$log")" -eq 1 ] || { cat "$log"; fail "$name: not exactly one line says what draws"; }
  grep -q "OpenGL not used" "$log" && { cat "$log"; fail "$name: a second line about OpenGL"; }
  grep -q -F "corvan: drawing with $expected" "$log" || { cat "$log"; fail "$name: expected 'drawing with $expected'"; }
  say "$name: $(grep "drawing with" "$log")"
}

run auto "the CPU rasterizer, shown through SDL's window surface (auto: OpenGL here is a software renderer (OpenGL: llvmpipe"
run auto-named "the CPU rasterizer" --renderer auto
run gl "OpenGL in the window's context (OpenGL: llvmpipe" --renderer gl
grep -q -F "(--renderer gl)" "$WORK/gl.log" || fail "gl: the reason is not --renderer gl"
run cpu "the CPU rasterizer, shown through SDL's window surface (--renderer cpu)" --renderer cpu
say "auto leaves llvmpipe to the CPU rasterizer; --renderer gl and cpu force either"
