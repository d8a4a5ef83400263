#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The bundle as a user installs it by hand: copied with `cp -r` into ~/.lv2 of a home that has
# never seen the program, no CORVAN_* variables, the XDG folders inside that home. lv2apply plays
# the effect and jalv (on a JACK dummy server of the test's own) the instrument's default patch:
# both must sound, the plug-in must make the user folders in the fresh home itself, and nothing of
# the source or build tree may be used. The trees are hidden behind empty tmpfs mounts in a mount
# namespace of the hosts' own where one can be made; elsewhere strace shows what the hosts open.
# Usage: copied_bundle.sh LV2_DIR SOURCE_DIR BUILD_DIR
source "$(dirname "$0")/common.sh"
[ $# -eq 3 ] || fail "usage: $0 LV2_DIR SOURCE_DIR BUILD_DIR"
lv2_dir=$(realpath "$1")
# The trees, less one inside the other (hidden with it, and not there to mount on once it is).
trees=()
for t in "$(realpath "$2")" "$(realpath "$3")"; do
  inside=0
  for u in "$(realpath "$2")" "$(realpath "$3")"; do
    case $t in "$u"/*) inside=1 ;; esac
  done
  [ "$inside" -eq 1 ] || trees+=("$t")
done
need lv2apply jalv jackd jack_lsp jack_connect jack_rec jack_midiseq sox soxi
[ -f "$lv2_dir/corvan.lv2/corvan.so" ] || fail "no bundle at $lv2_dir/corvan.lv2 (build corvan_lv2_bundle)"

home=$WORK/home
mkdir -p "$home/.lv2"
say "cp -r $lv2_dir/corvan.lv2 $home/.lv2/"
cp -r "$lv2_dir/corvan.lv2" "$home/.lv2/"
bundle=$home/.lv2/corvan.lv2

# Nothing of the test's environment points the plug-in anywhere.
while read -r name; do unset "$name"; done < <(compgen -e | grep -E '^(CORVAN_|XDG_)' || true)
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CACHE_HOME=$home/.cache XDG_CONFIG_HOME=$home/.config
# Where hosts look by default is ~/.lv2 among system folders; this alone, so that no other corvan
# bundle (an installed one) can answer for the URIs.
export LV2_PATH=$home/.lv2
cd "$home"
sanitizer_env_for "$bundle/corvan.so"

# A host's command is run through `hidden` (empty tmpfs over the trees) or, where no mount
# namespace can be made, through strace, whose log is checked at the end.
hidden=()
traced=0
hide_script='n=$1; shift; while [ "$n" -gt 0 ]; do mount -t tmpfs -o size=1m corvan-hidden "$1" || exit 97; shift; n=$((n - 1)); done; exec "$@"'
if [ "$(id -u)" -eq 0 ] && unshare -m -- sh -c "$hide_script" sh "${#trees[@]}" "${trees[@]}" \
  sh -c 'for d; do [ -z "$(ls -A "$d")" ] || exit 1; done' sh "${trees[@]}" 2>/dev/null; then
  # As root the namespace keeps the user and group, which the JACK server's sockets are made for.
  hidden=(unshare -m -- sh -c "$hide_script" sh "${#trees[@]}" "${trees[@]}")
  say "the hosts run with ${trees[*]} hidden (tmpfs in a mount namespace of their own)"
elif command -v strace >/dev/null && strace -f -qq --seccomp-bpf -e trace=openat -o /dev/null true 2>/dev/null; then
  traced=1
  echo "WARNING: no mount namespace here: strace checks that the hosts open nothing of ${trees[*]}" >&2
else
  fail "neither a mount namespace nor strace: the trees cannot be kept from the plug-in"
fi
# What each host is run through: the namespace, or strace writing what it opened to a log.
traced_by() {
  launcher=("${hidden[@]}")
  [ "$traced" -eq 0 ] || launcher=(strace -f -qq --seccomp-bpf -e trace=openat,open,stat,newfstatat,statx,access,execve -o "$1")
}

# -- The effect, first, so that it is the plug-in that makes the user folders.
[ ! -e "$XDG_DATA_HOME/corvan" ] || fail "the fresh home has user folders before the plug-in ran"
traced_by "$WORK/effect-opened.txt"
apply_effect "${launcher[@]}"

shared=$XDG_DATA_HOME/corvan/shared
for d in "$shared/presets" "$shared/app"; do
  [ -d "$d" ] || fail "the plug-in did not make $d in the fresh home"
done
presets=$(find "$shared/presets" -type f | wc -l)
say "the plug-in made the user folders in the fresh home: $presets files in $shared/presets"
[ "$presets" -gt 0 ] || fail "no presets in $shared/presets"

# -- The instrument in jalv, its default patch, two notes from jack_midiseq.
start_jackd copied-bundle
client=corvan-copied
say "jalv -i -x -n $client urn:corvan:lv2:instrument"
# Hidden, $! is jalv itself (unshare, sh and env all exec).
traced_by "$WORK/instrument-opened.txt"
"${launcher[@]}" env "${HOST_ENV[@]}" jalv -i -x -n "$client" urn:corvan:lv2:instrument \
  </dev/null >"$WORK/jalv.log" 2>&1 &
jalv_pid=$!
on_exit "stop_pid $jalv_pid jalv"
show_on_failure "jalv's output" "$WORK/jalv.log"
for i in $(seq 300); do
  kill -0 "$jalv_pid" 2>/dev/null || fail "jalv exited before its ports appeared"
  jack_lsp 2>/dev/null | grep -x "$client:out_right" >/dev/null && break
  [ "$i" -eq 300 ] && fail "jalv's ports did not appear within 30 s"
  sleep 0.1
done
jack_midiseq corvan-notes 48000 0 60 36000 12000 64 30000 >"$WORK/source.log" 2>&1 &
source_pid=$!
on_exit "stop_pid $source_pid jack_midiseq"
for i in $(seq 100); do
  jack_lsp 2>/dev/null | grep -x corvan-notes:out >/dev/null && break
  [ "$i" -eq 100 ] && { cat "$WORK/source.log"; fail "jack_midiseq's port did not appear"; }
  sleep 0.1
done
jack_connect corvan-notes:out "$client:events_in" || fail "jack_connect corvan-notes:out $client:events_in"
say "jack_rec: 2 s of $client:out_left and out_right"
timeout 30 jack_rec -f "$WORK/instrument.wav" -d 2 -b 32 "$client:out_left" "$client:out_right" >"$WORK/rec.log" 2>&1 ||
  { cat "$WORK/rec.log"; fail "jack_rec failed"; }
check_not_silent "$WORK/instrument.wav"
kill -0 "$jalv_pid" 2>/dev/null || fail "jalv exited before SIGINT"
# Under strace, jalv is strace's child.
jalv_itself=$jalv_pid
[ "$traced" -eq 0 ] || jalv_itself=$(pgrep -P "$jalv_pid" -x jalv || echo "$jalv_pid")
kill -INT "$jalv_itself"
for i in $(seq 200); do
  kill -0 "$jalv_pid" 2>/dev/null || break
  [ "$i" -eq 200 ] && fail "jalv did not exit within 20 s of SIGINT"
  sleep 0.1
done
status=0
wait "$jalv_pid" || status=$?
[ "$status" -eq 0 ] || fail "jalv exited with status $status"
check_output "$WORK/jalv.log" jalv

if [ "$traced" -eq 1 ]; then
  for log in "$WORK/effect-opened.txt" "$WORK/instrument-opened.txt"; do
    grep -F "\"$bundle/corvan.so\"" "$log" >/dev/null || fail "the host did not load $bundle/corvan.so ($(basename "$log"))"
    for t in "${trees[@]}"; do
      if grep -F "\"$t/" "$log"; then fail "the copied bundle looked into $t (above, $(basename "$log"))"; fi
    done
  done
fi
say "the copied bundle played in a fresh home, on its own"
