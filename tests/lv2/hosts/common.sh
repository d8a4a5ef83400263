# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the host scripts beside it: logging, a scratch folder removed on exit, the user
# folders the plug-in needs, the sanitizer run-time for programs that are not built with it, and a
# JACK dummy server of the test's own.

set -euo pipefail

say() { printf '== %s\n' "$*"; }
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  exit 1
}
need() {
  local p
  for p in "$@"; do
    command -v "$p" >/dev/null || fail "$p is not installed (scripts/setup-deps --test installs it)"
  done
}
# Exits with 77, which the tests that call it take as skipped, when one of the programs is not
# installed.
skip_without() {
  local p
  for p in "$@"; do
    command -v "$p" >/dev/null || {
      printf 'SKIP: %s is not installed (scripts/setup-deps --test installs it)\n' "$p"
      exit 77
    }
  done
}

# Cleanup steps run in reverse order on any exit, failures and signals included; before them, on
# a failure, the logs named by show_on_failure (what a host said is the first thing to read).
_cleanups=()
_failure_logs=()
on_exit() { _cleanups=("$*" "${_cleanups[@]}"); }
show_on_failure() { _failure_logs+=("$1" "$2"); }
_run_cleanups() {
  local status=$? i c
  if [ "$status" -ne 0 ]; then
    for ((i = 0; i < ${#_failure_logs[@]}; i += 2)); do
      [ -f "${_failure_logs[i + 1]}" ] || continue
      echo "-- ${_failure_logs[i]} (control values left out):"
      grep -v -E '^[a-z0-9_]+ = ' "${_failure_logs[i + 1]}" || true
    done >&2
  fi
  for c in "${_cleanups[@]}"; do eval "$c" || true; done
}
trap _run_cleanups EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

WORK=$(mktemp -d "${TMPDIR:-/tmp}/corvan-lv2-host-XXXXXX")
on_exit "rm -rf '$WORK'"

# The plug-in is silent until the user folders exist as after the desktop program's first run;
# corvan-render sets them up the same way.
setup_user_folders() {
  local render=$1
  say "setting up the user folders in $WORK/data with $render"
  "$render" --data-dir "$WORK/data" --seconds 0.01 -o /dev/null >"$WORK/render.log" 2>&1 ||
    { cat "$WORK/render.log"; fail "corvan-render could not set up the user folders"; }
  export CORVAN_DATA_DIR=$WORK/data/app CORVAN_SHARED_DIR=$WORK/data/shared CORVAN_CACHE_DIR=$WORK/data/caches
}

# The shared object a host loads for the plug-in URI, as lilv finds it in LV2_PATH (lv2info reads
# the bundle's Turtle and loads nothing).
plugin_binary() {
  local uri=$1 file
  file=$(lv2info "$uri" 2>/dev/null | sed -n 's|^\tBinary: *file://||p' | head -n 1 || true)
  [ -n "$file" ] || fail "lv2info finds no binary of $uri in LV2_PATH=${LV2_PATH:-}"
  printf '%b\n' "${file//%/\\x}"
}

# Hosts are not built with the sanitizers: a sanitized plug-in needs their run-time loaded first.
# HOST_ENV holds what to run a host with (empty for a plain build).
HOST_ENV=()
sanitizer_env_for() {
  local so=$1 preload="" lib path
  [ -f "$so" ] || fail "no plug-in binary at $so (build the corvan_lv2_bundle target)"
  for lib in libasan libubsan libtsan libclang_rt.asan libclang_rt.ubsan libclang_rt.tsan; do
    path=$(ldd "$so" | awk -v l="$lib" 'index($1, l) == 1 && substr($1, length(l) + 1, 1) ~ /[.-]/ { print $3 }')
    [ -n "$path" ] && preload="${preload:+$preload }$path"
  done
  if [ -n "$preload" ]; then
    # The hosts' own leaks are not ours to report.
    HOST_ENV=("LD_PRELOAD=$preload" "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
      "UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}")
    say "the plug-in is sanitized: hosts run with LD_PRELOAD=$preload"
  fi
}
host() { env "${HOST_ENV[@]}" "$@"; }

# With a sanitizer's run-time preloaded, Ardour's programs (ardour7-lua, its VST3 scanner) hang:
# libgpg-error's constructor calls bindtextdomain, whose malloc starts the run-time, which looks up
# swift_demangle; the failed look-up's dlerror waits for the gettext lock bindtextdomain holds. With
# the symbol defined by a library preloaded after the run-time, the look-up succeeds and takes no
# lock. Call after sanitizer_env_for.
preload_for_ardour() {
  [ ${#HOST_ENV[@]} -gt 0 ] || return 0
  [ -f "$WORK/swift_demangle.so" ] ||
    printf 'char *swift_demangle(void) { return 0; }\n' |
    "${CC:-cc}" -shared -fPIC -x c -o "$WORK/swift_demangle.so" - || fail "could not build $WORK/swift_demangle.so"
  case " ${HOST_ENV[0]} " in *" $WORK/swift_demangle.so "*) ;; *) HOST_ENV[0]="${HOST_ENV[0]} $WORK/swift_demangle.so" ;; esac
  say "Ardour runs with ${HOST_ENV[0]}"
}

# A host's output must hold no sanitizer report and no complaint of the plug-in.
check_output() {
  local log=$1 what=$2
  if grep -n -i -E 'error|sanitizer|did not start|not instantiated|refused|cannot' "$log"; then
    # A sanitizer report whole, stack included: a rare one must be readable from one CI log.
    sed -n '/==[0-9]*==ERROR/,/^SUMMARY/p' "$log" | head -n 120
    fail "$what printed the lines above"
  fi
}

# Peak of one channel of a sound file (sox stat prints it on stderr).
peak_of() { sox -V1 "$1" -n remix "$2" stat 2>&1 | awk '/^Maximum amplitude/ { print $3 }'; }
# Both channels of FILE have a peak above -60 dBFS.
check_not_silent() {
  local file=$1 ch peak
  for ch in 1 2; do
    peak=$(peak_of "$file" "$ch")
    say "channel $ch of $(basename "$file"): peak $peak"
    awk -v p="$peak" 'BEGIN { exit !(p > 0.001) }' || fail "channel $ch of $file is silent"
  done
}

# A JACK server with the dummy driver, named for this test alone; stopped on exit. Clients must
# never start a server of their own (one on a sound card) when it is not up.
export JACK_NO_START_SERVER=1
start_jackd() {
  JACK_DEFAULT_SERVER="corvan-$1-$$"
  export JACK_DEFAULT_SERVER
  say "starting jackd -n $JACK_DEFAULT_SERVER -d dummy -r 48000 -p 256"
  JACK_NO_AUDIO_RESERVATION=1 jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 256 \
    >"$WORK/jackd.log" 2>&1 &
  local pid=$!
  on_exit "stop_pid $pid jackd"
  local i
  for i in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || { cat "$WORK/jackd.log"; fail "jackd exited at start"; }
    jack_lsp >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  cat "$WORK/jackd.log"
  fail "jackd did not answer within 10 s"
}

# An X server on a display number it picks itself (free, whatever else runs here), of SCREEN
# (WxHxDEPTH, default 1440x900x24); stopped on exit. Exports DISPLAY, with no session bus and no
# Wayland beside it.
start_xvfb() {
  local screen=${1:-1440x900x24} pid i
  say "starting Xvfb -displayfd"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$WORK/display" >"$WORK/xvfb.log" 2>&1 &
  pid=$!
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

# SIGTERM, then SIGKILL after 2 s; quiet when the process is gone already.
stop_pid() {
  local pid=$1 name=$2 i
  kill -0 "$pid" 2>/dev/null || return 0
  kill -TERM "$pid" 2>/dev/null || true
  for i in $(seq 20); do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null || true; return 0; }
    sleep 0.1
  done
  echo "$name ($pid) did not stop on SIGTERM: killing it" >&2
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# lv2apply runs the effect (it offers no features: no urid:map) over a 2 s stereo 440 Hz sine at
# 48000 Hz: it must exit with 0, quietly, and write a file as long as the input that is not silent.
# Any further arguments go before lv2apply (a tracer).
apply_effect() {
  local in=$WORK/sine.wav out=$WORK/applied.wav status=0
  sox -n -r 48000 -c 2 -b 32 -e floating-point "$in" synth 2 sine 440 gain -6
  say "lv2apply -i $(basename "$in") -o $(basename "$out") urn:corvan:lv2:effect"
  show_on_failure "lv2apply's output" "$WORK/lv2apply.log"
  "$@" env "${HOST_ENV[@]}" lv2apply -i "$in" -o "$out" urn:corvan:lv2:effect >"$WORK/lv2apply.log" 2>&1 || status=$?
  cat "$WORK/lv2apply.log"
  [ "$status" -eq 0 ] || fail "lv2apply exited with $status"
  check_output "$WORK/lv2apply.log" lv2apply
  [ -s "$out" ] || fail "lv2apply wrote no $out"
  local frames_in frames_out
  # lilv writes no extended format chunk, which soxi warns about.
  frames_in=$(soxi -s "$in" 2>/dev/null)
  frames_out=$(soxi -s "$out" 2>/dev/null)
  say "$frames_out frames out of $frames_in, $(soxi -c "$out" 2>/dev/null) channels"
  [ "$frames_out" -eq "$frames_in" ] || fail "lv2apply wrote $frames_out frames for $frames_in"
  [ "$(soxi -c "$out" 2>/dev/null)" -eq 2 ] || fail "lv2apply's output is not stereo"
  check_not_silent "$out"
}
