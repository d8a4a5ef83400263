#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# corvan where libjack's folder /dev/shm is missing (a chroot without it mounted): asked for JACK it
# says on one line of its own why no JACK server can be reached and runs on silent, and nothing of
# the libraries' own complaints about the folder reaches stderr; the automatic choice goes past
# JACK just as quietly. /dev is an empty folder of the test's own (with null, zero, random and
# urandom bound in) in a mount namespace, so the machine's /dev is never touched. Needs root or
# unprivileged user namespaces; skipped without.
# Usage: jack_without_shm_test.sh CORVAN
set -uo pipefail
[ $# -eq 1 ] || { echo "usage: $0 CORVAN" >&2; exit 2; }

source "$(dirname "$0")/mount_namespace.sh"
in_mount_namespace "$0" "$@"
corvan=$(realpath "$1")
fail() { echo "FAIL: $*" >&2; exit 1; }
say() { printf '== %s\n' "$*"; }

mkdir -p "$WORK/dev" "$WORK/machine-dev"
mount --rbind /dev "$WORK/machine-dev" || fail "cannot bind the machine's /dev"
for node in null zero random urandom; do
  touch "$WORK/dev/$node"
  mount --bind "$WORK/machine-dev/$node" "$WORK/dev/$node" || fail "cannot bind /dev/$node"
done
mount --bind "$WORK/dev" /dev || fail "cannot put the test's /dev in place"
[ ! -e /dev/shm ] || fail "/dev/shm is still there"

export HOME=$WORK/home
for api in jack ""; do
  say "--audio-api ${api:-(the automatic choice)}"
  log=$WORK/app-${api:-auto}.log
  "$corvan" --headless --size 320x200 --frames 3 ${api:+--audio-api "$api"} >"$log" 2>&1 ||
    { cat "$log"; fail "corvan failed"; }
  cat "$log"
  if grep -E '__db|jack_db|DB environment|server socket|request channel' "$log"; then
    fail "a library's own message reached stderr"
  fi
  if [ -n "$api" ]; then
    grep -q "no JACK server can be reached: there is no /dev/shm" "$log" || fail "corvan did not say why JACK is silent"
  fi
done
say "no library message, and the reason said once"
