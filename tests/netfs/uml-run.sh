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

# On SMB the CIFS client runs without oplocks: with them, in two rounds of
# every case, the storm of 1,000 had runs end 162 (EIO), a /R among 300
# logins had runs end 33 and five --reset and --forget did not take. And
# Samba runs with smbd force process locks = yes: with its open file
# description locks, a shared lock that a run let go stays in force on the
# server while another run of the same client holds that byte, until the
# file is closed, and the turnstile that every login lets go kept the
# --resets and --forgets beside logins out until they ended 33 (1 round of
# 2 by hand; with the setting every case held 2 rounds of 2, twice). With
# Samba's defaults the logins after the news was saved elsewhere run as
# well, whose emptiers the program keeps clear of it by opening the file
# anew (docs/locking.md, SMB and Samba).
for fs in nfs3 nfs4 smb smb-defaults; do
  echo "=== $fs, two mounts of one share, user-mode Linux"
  test=$(printf %q "$here/netfs-test.sh")
  program=$(printf %q "$korvelin")
  suite="$test $program \$MOUNT_A \$MOUNT_B \$STORE $rounds"
  kernel=$fs cifs="" server=""
  case "$fs" in
    smb)
      cifs=enable_oplocks=0 server="smbd force process locks = yes"
      ;;
    smb-defaults)
      kernel=smb cifs=enable_oplocks=0
      suite="NETFS_CASES='news_saved_elsewhere alternating made_then_other' $suite"
      ;;
  esac
  run="cd \$MOUNT_A && mkdir check && cd check && $program /Q /R &&
       $program --check jsmith | grep -E 'network|Mount|enable_oplocks'; $suite"
  output=$(UML_CIFS=$cifs UML_SERVER=$server "$here/uml.sh" "$kernel" 1200 "$run")
  result=$?
  grep -vE "^(//|127\.0\.0\.1)" <<<"$output"
  kind=nfs
  [ "$kernel" = smb ] && kind="cifs|smb2"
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
