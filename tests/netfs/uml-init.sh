#!/bin/bash
# The init of a user-mode Linux kernel booted on the host's root (hostfs) by
# uml.sh: serves a tmpfs over NFS or SMB on the UML kernel's own loopback,
# mounts it twice, each mount with caches of its own as two workstations
# have, and runs netfs-test.sh through both mounts. Everything it writes
# lies on tmpfs inside the UML kernel, but for its results in $UML_OUT.
# The kernel's command line names UML_OUT, a directory of the host's for the
# log and the exit status; its file "job" sets
#   UML_FS      nfs3, nfs4 or smb
#   UML_RUN     the command to run, with the mount points as $MOUNT_A,
#               $MOUNT_B and the server's own copy as $STORE
#   UML_CLIENT  mount options added to the client's (optional)
#   UML_SERVER  lines added to smb.conf's [global] (optional)
#   UML_CIFS    parameters of the cifs module (optional)
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
exec >"$UML_OUT/log" 2>&1
# shellcheck source=/dev/null # written by uml.sh for this boot
. "$UML_OUT/job"
status=1
finish() {
  echo "$status" >"$UML_OUT/status"
  sync
  halt -f
}
trap finish EXIT

mount -t proc proc /proc
mount -t sysfs sys /sys
for dir in /run /var/lib/nfs /var/lib/samba /var/cache/samba /var/log/samba /lib/modules; do
  mount -t tmpfs tmpfs "$dir"
done
release=$(uname -r)
mkdir -p "/lib/modules/$release"
mount --bind "/usr/lib/uml/modules/$release" "/lib/modules/$release"
ip link set lo up
# The host's /tmp stays visible (a checkout may lie there); what this
# kernel makes lies under /run, a tmpfs of its own.
mkdir -p /run/tmp /run/home
export TMPDIR=/run/tmp HOME=/run/home

srv=/run/uml/srv
export STORE=$srv/share MOUNT_A=/run/uml/mnt/a MOUNT_B=/run/uml/mnt/b
mkdir -p "$srv"
mount -t tmpfs share "$srv"
mkdir -p "$STORE" "$MOUNT_A" "$MOUNT_B"

nfs_server() {
  mkdir -p /var/lib/nfs/sm /var/lib/nfs/sm.bak /var/lib/nfs/v4recovery /var/lib/nfs/rpc_pipefs
  # A grace period of a few seconds instead of 90: the server has just
  # started and has no clients to wait for.
  modprobe lockd nlm_timeout=3 nlm_grace_period=3 && modprobe nfsd && modprobe nfsv3 && modprobe nfsv4 || return 1
  mount -t nfsd nfsd /proc/fs/nfsd
  mount -t rpc_pipefs rpc_pipefs /var/lib/nfs/rpc_pipefs
  echo 10 >/proc/fs/nfsd/nfsv4gracetime
  echo 10 >/proc/fs/nfsd/nfsv4leasetime
  rpcbind -w && rpc.statd --no-notify && rpc.nfsd 8 && rpc.mountd || return 1
  : >/var/lib/nfs/etab
  exportfs -o rw,sync,no_root_squash,no_subtree_check,fsid=0 127.0.0.1:"$srv" || return 1
  echo Y >/proc/fs/nfsd/v4_end_grace 2>/dev/null
}

smb_server() {
  local parameters
  read -r -a parameters <<<"${UML_CIFS:-}"
  modprobe cifs "${parameters[@]}" || return 1
  mkdir -p /run/samba /run/uml/samba/ncalrpc /run/uml/samba/private /run/uml/samba/lock /run/uml/samba/state /run/uml/samba/cache /run/uml/samba/pid
  cat >/run/uml/samba/smb.conf <<CONF
[global]
  interfaces = lo
  bind interfaces only = yes
  smb ports = 445
  server min protocol = SMB3_11
  map to guest = Bad User
  guest account = root
  private dir = /run/uml/samba/private
  lock directory = /run/uml/samba/lock
  state directory = /run/uml/samba/state
  cache directory = /run/uml/samba/cache
  pid directory = /run/uml/samba/pid
  ncalrpc dir = /run/uml/samba/ncalrpc
  log file = /run/uml/samba/log.%m
  load printers = no
  disable spoolss = yes
  $UML_SERVER
[share]
  path = $STORE
  read only = no
  guest ok = yes
  force user = root
CONF
  smbd -D -s /run/uml/samba/smb.conf || return 1
  for _ in $(seq 50); do
    grep -q ':01BD ' /proc/net/tcp 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

case "$UML_FS" in
  nfs3 | nfs4)
    nfs_server || { echo "the NFS server did not start"; exit; }
    options=vers=3,nosharecache
    [ "$UML_FS" = nfs4 ] && options=vers=4.2,nosharecache
    for mnt in "$MOUNT_A" "$MOUNT_B"; do
      remote=127.0.0.1:$srv
      [ "$UML_FS" = nfs4 ] && remote=127.0.0.1:/
      mount -t nfs -o "$options${UML_CLIENT:+,$UML_CLIENT}" "$remote" "$mnt" || { echo "mount $mnt failed"; exit; }
    done
    # NFSv4 shows the export's root, which is $srv.
    ;;
  smb)
    smb_server || { echo "the SMB server did not start"; cat /run/uml/samba/log.* /var/log/samba/* 2>/dev/null | tail -20; exit; }
    for mnt in "$MOUNT_A" "$MOUNT_B"; do
      mount -t cifs //127.0.0.1/share "$mnt" \
        -o "guest,vers=3.1.1,nosharesock,uid=0,gid=0${UML_CLIENT:+,$UML_CLIENT}" || { echo "mount $mnt failed"; exit; }
    done
    ;;
  *) echo "unknown file system: $UML_FS"; exit ;;
esac
[ "$UML_FS" = smb ] || { MOUNT_A=$MOUNT_A/share; MOUNT_B=$MOUNT_B/share; }
grep -E " (nfs4?|cifs) " /proc/mounts
sh -c "$UML_RUN"
status=$?
