#!/usr/bin/env bash
# The logins through two mounts of one share on NFSv3, NFSv4.2 and SMB 3.1.1,
# each served by a user-mode Linux kernel on its own loopback (uml.sh), with
# the cases and rounds of netfs-test.sh; and --check's account of each mount.
# Needs user-mode-linux and the servers (scripts/deps --netfs); skips (77)
# without them.
#
#   tests/netfs/uml-run.sh KORVELIN [ROUNDS]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
korvelin=$(realpath "$1")
rounds=${2:-2}
status=0
command -v linux.uml >/dev/null || { echo "skipped: user-mode-linux is not installed"; exit 77; }

# On SMB the CIFS client runs without oplocks, and the cases with hundreds
# of runs at once through one client (200 of one user, 300 with a /R, 200
# beside --reset and --forget, the storm of 1,000) are left out: there the
# share stood still for seconds and runs ended 33, with oplocks and, less
# often, without (docs/locking.md, SMB). So are the 64 new users at once:
# once in about a dozen rounds one of them ended 100, a read short of the
# size the server gave, not yet understood; and the 20 logins after the
# news was saved elsewhere, each of which empties the file: on a busy
# machine 18 of 20 ended 33 in one round, and 2 of 20 in one of three.
smb_cases="alternating made_then_other"
for fs in nfs3 nfs4 smb; do
  echo "=== $fs, two mounts of one share, user-mode Linux"
  test=$(printf %q "$here/netfs-test.sh")
  program=$(printf %q "$korvelin")
  suite="$test $program \$MOUNT_A \$MOUNT_B \$STORE $rounds"
  cifs=""
  if [ "$fs" = smb ]; then
    cifs=enable_oplocks=0
    suite="NETFS_CASES=stopped_holder $test $program \$MOUNT_A \$MOUNT_B \$STORE 1 &&
           NETFS_CASES='$smb_cases' $suite"
  fi
  run="cd \$MOUNT_A && mkdir check && cd check && $program /Q /R &&
       $program --check jsmith | grep -E 'network|Mount|enable_oplocks'; $suite"
  output=$(UML_CIFS=$cifs "$here/uml.sh" "$fs" 1200 "$run")
  result=$?
  grep -vE "^(//|127\.0\.0\.1)" <<<"$output"
  kind=nfs
  [ "$fs" = smb ] && kind="cifs|smb2"
  if ! grep -qE "On a network file system \(($kind)\)" <<<"$output"; then
    echo "FAIL: --check does not say that the share is on $kind"
    status=1
  fi
  if grep -q "enable_oplocks to 0\|Mount without it" <<<"$output"; then
    echo "FAIL: --check finds fault with settings that are right"
    status=1
  fi
  [ "$result" -eq 0 ] || status=1
done

echo "=== smb with the CIFS client's default oplocks: --check names the setting"
output=$("$here/uml.sh" smb 120 "cd \$MOUNT_A && $(printf %q "$korvelin") /Q /R && $(printf %q "$korvelin") --check jsmith")
if grep -q "enable_oplocks to 0" <<<"$output"; then
  echo "ok   --check: $(grep -o "This machine's CIFS client takes oplocks[^:]*" <<<"$output")"
else
  echo "FAIL: --check does not name the CIFS client's oplocks"
  grep -vE "^(//|127\.0\.0\.1)" <<<"$output"
  status=1
fi
exit "$status"
