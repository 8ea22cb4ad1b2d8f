#!/usr/bin/env bash
# Where a login's write lock is kept on SMB: at the server (Samba takes each
# SMB lock as a POSIX lock on its own file, which /proc/locks of the UML
# kernel lists under the store's device) or only in the Linux client, as it
# does under a lease with the cifs module's default oplocks.
#   server-locks.sh KORVELIN EXPECT
# Run inside uml.sh smb, with $MOUNT_A, $MOUNT_B and $STORE. A run through
# mount A alone is stopped holding its write lock; then a run through mount
# B tries for it. EXPECT: "server" (the server holds the lock at once) or
# "client" (it does not, until the open through B breaks the lease). Either
# way the run through B must end 33: the lock keeps it out.
set -uo pipefail
korvelin=$1 expect=$2
# shellcheck source=tests/netfs/holder.sh
. "$(dirname "$0")/holder.sh"
dir=locks-$$
mkdir "$MOUNT_A/$dir" && cd "$MOUNT_A/$dir" || exit 1
printf 'MaxViews = 60000\r\n' >Korvelin.ini
"$korvelin" /Q /R || exit 1

# The write lock's byte at the server: /proc/locks names a file by its
# device, major:minor in hex, and inode.
write_byte=1073741824
at_server() {
  python3 - "$STORE/$dir/Korvelin.usr" "$write_byte" <<'PY'
import os, sys
info = os.stat(sys.argv[1])
device = "%02x:%02x:%d" % (os.major(info.st_dev), os.minor(info.st_dev), info.st_ino)
held = [line for line in open("/proc/locks")
        if " " + device + " " in line and line.split()[-2] == sys.argv[2]]
print(len(held))
PY
}

if ! stop_holder "$korvelin" .; then
  echo "FAIL: the holder never stopped at its sync"
  end_holder "$korvelin"
  exit 1
fi
sleep 1
before=$(at_server)
(cd "$MOUNT_B/$dir" && "$korvelin" /Q waiter >/dev/null 2>&1)
waiter=$?
after=$(at_server)
end_holder "$korvelin"

where=client
[ "$before" -ge 1 ] && where=server
line="the holder's write lock at the server: $before while it ran alone through one mount, $after once a run through the other had tried; that run ended $waiter"
if [ "$where" = "$expect" ] && [ "$after" -ge 1 ] && [ "$waiter" = 33 ]; then
  echo "ok   $line"
else
  echo "FAIL $line (expected the lock kept by the $expect at first)"
  exit 1
fi
