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

# On SMB the CIFS client runs without oplocks: with them the client keeps
# locks to itself under a lease and lost one at the server (an unlock ended
# EIO), Samba refused opens after a minute's lease break (EBUSY), and the
# storm of 1,000 took up to 276 s, its late runs ending 33. Samba
# runs with its defaults: the program never has two runs of one client hold
# one lock byte (docs/locking.md, Samba), which the server would keep in
# force once one of them let go.
for fs in nfs3 nfs4 smb; do
  echo "=== $fs, two mounts of one share, user-mode Linux"
  test=$(printf %q "$here/netfs-test.sh")
  program=$(printf %q "$korvelin")
  suite="$test $program \$MOUNT_A \$MOUNT_B \$STORE $rounds"
  cifs=""
  [ "$fs" = smb ] && cifs=enable_oplocks=0
  # Where the write lock is kept: at the server.
  locks=":"
  [ "$fs" = smb ] && locks="bash $(printf %q "$here/server-locks.sh") $program server"
  run="cd \$MOUNT_A && mkdir check && cd check && $program /Q /R &&
       $program --check jsmith | grep -E 'network|Mount|enable_oplocks'; $locks; held=\$?;
       $suite && [ \$held -eq 0 ]"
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

# With them the client keeps a lock to itself under its lease: the server
# has none until another client's open breaks the lease. That is how a lock
# came to be missing at the server (docs/locking.md), so it is shown here.
echo "=== smb with the CIFS client's default oplocks: --check names the setting"
program=$(printf %q "$korvelin")
output=$("$here/uml.sh" smb 180 "cd \$MOUNT_A && $program /Q /R && $program --check jsmith;
  bash $(printf %q "$here/server-locks.sh") $program client")
if grep -q "enable_oplocks to 0" <<<"$output"; then
  echo "ok   --check: $(grep -o "This machine's CIFS client takes oplocks[^:]*" <<<"$output")"
else
  echo "FAIL: --check does not name the CIFS client's oplocks"
  grep -vE "^(//|127\.0\.0\.1)" <<<"$output"
  status=1
fi
grep -E "^(ok|FAIL)   ?the holder" <<<"$output" || echo "FAIL: no account of where the lock was kept"
grep -q "^ok   the holder" <<<"$output" || status=1
exit "$status"
