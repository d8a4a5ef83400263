# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by a test script that must change mounts (/etc/passwd, /dev) without touching the
# machine's: the script runs again inside a mount namespace of its own (a user namespace too when
# not root), with WORK a fresh folder made outside, removed when the outer run ends; skipped (exit
# 77) where no such namespace can be made.
# Usage: source mount_namespace.sh; in_mount_namespace "$0" "$@"   (returns inside the namespace)
in_mount_namespace() {
  if [ -z "${CORVAN_MOUNT_NAMESPACE_WORK:-}" ]; then
    WORK=$(mktemp -d)
    trap 'rm -rf "$WORK"' EXIT
    local ns=(unshare -m)
    [ "$(id -u)" -eq 0 ] || ns=(unshare -r -m)
    if ! "${ns[@]}" true 2>/dev/null; then
      echo "SKIP: no mount namespace here (needs root or unprivileged user namespaces)"
      exit 77
    fi
    CORVAN_MOUNT_NAMESPACE_WORK=$WORK "${ns[@]}" bash "$@"
    exit $?
  fi
  WORK=$CORVAN_MOUNT_NAMESPACE_WORK
  unset CORVAN_MOUNT_NAMESPACE_WORK
}
