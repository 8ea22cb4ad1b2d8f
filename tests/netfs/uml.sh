#!/usr/bin/env bash
# Runs a command inside a user-mode Linux kernel that serves a tmpfs over
# NFSv3, NFSv4.2 or SMB 3.1.1 to two mounts of its own (uml-init.sh), and
# gives back its output and exit status. Needs Debian's user-mode-linux and
# the servers' packages (scripts/deps --netfs); no KVM, no network, no root.
#
#   uml.sh nfs3|nfs4|smb SECONDS COMMAND
# COMMAND runs under sh inside, with $MOUNT_A, $MOUNT_B and $STORE set. A
# kernel still running after SECONDS is killed and the run fails.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fs=$1 limit=$2 run=$3
release=$(find /usr/lib/uml/modules -mindepth 1 -maxdepth 1 -printf '%f\n' 2>/dev/null | sort | head -n 1)
if [ -z "$release" ] || ! command -v linux.uml >/dev/null; then
  echo "uml.sh: user-mode-linux is not installed" >&2
  exit 77
fi
# The modules are bind-mounted here inside; the host needs the mount point.
[ -d /lib/modules ] || mkdir -p /lib/modules 2>/dev/null || {
  echo "uml.sh: /lib/modules is missing and cannot be made" >&2
  exit 77
}
out=$(mktemp -d /var/tmp/korvelin-uml.XXXXXX)
chmod 755 "$out"
trap 'rm -rf "$out"' EXIT
{
  printf 'UML_FS=%q\n' "$fs"
  printf 'UML_RUN=%q\n' "$run"
  printf 'UML_CLIENT=%q\n' "${UML_CLIENT:-}"
  printf 'UML_SERVER=%q\n' "${UML_SERVER:-}"
  printf 'UML_CIFS=%q\n' "${UML_CIFS:-}"
} >"$out/job"
# The kernel's memory is a file in TMPDIR; its console goes nowhere, the
# init writes its log into $out.
# A halted UML kernel aborts; the shell's note of it says nothing.
{
  TMPDIR=$out timeout -k 5 "$limit" linux.uml mem=2048M rootfstype=hostfs rootflags=/ rw \
    init="$here/uml-init.sh" UML_OUT="$out" con=null con0=null,null >/dev/null 2>&1 </dev/null
} 2>/dev/null
kernel=$?
cat "$out/log" 2>/dev/null
if [ "$kernel" -eq 124 ] || [ "$kernel" -eq 137 ]; then
  echo "FAIL: the UML kernel was still running after $limit s and was killed"
  exit 1
fi
[ -f "$out/status" ] || { echo "FAIL: the UML kernel ended without a result"; exit 1; }
exit "$(cat "$out/status")"
