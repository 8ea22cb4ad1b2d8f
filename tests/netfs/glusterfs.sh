#!/usr/bin/env bash
# A GlusterFS volume on loopback, mounted twice through FUSE as two
# workstations would mount it: a brick on a loop-mounted XFS image, glusterd
# bound to 127.0.0.1. Needs root.
#
#   glusterfs.sh up WORK [defaults|uncached] [replica]
#       makes the volume and mounts it at WORK/a and WORK/b
#   glusterfs.sh down WORK
#       unmounts, stops and removes everything that up made
set -euo pipefail

host=korvelin-brick  # gluster's command line refuses a literal loopback address
volume=korvelin
command=${1:?usage: glusterfs.sh up|down WORK [defaults|uncached] [replica]}
work=${2:?usage: glusterfs.sh up|down WORK [defaults|uncached] [replica]}
settings=${3:-defaults}
layout=${4:-single}

glusterd_vol="$work/glusterd.vol"
state="$work/glusterd"

log() { printf 'glusterfs.sh: %s\n' "$*" >&2; }

cli() { gluster --mode=script --glusterd-sock="$state/glusterd.socket" "$@"; }

up() {
  mkdir -p "$work/a" "$work/b" "$state"
  if ! getent hosts "$host" | grep -q '^127\.0\.0\.1'; then
    echo "127.0.0.1 $host # korvelin-test" >>/etc/hosts
  fi
  cat >"$glusterd_vol" <<VOL
volume management
    type mgmt/glusterd
    option working-directory $state
    option transport-type socket
    option transport.socket.bind-address 127.0.0.1
    option transport.socket.listen-port 24007
    option transport.socket.read-fail-log off
    option ping-timeout 0
    option event-threads 1
    option base-port 49152
    option max-port 49200
end-volume
VOL
  glusterd -f "$glusterd_vol" -p "$work/glusterd.pid" --log-file="$work/glusterd.log" \
    --xlator-option "management.glusterd-sockfile=$state/glusterd.socket"
  for _ in $(seq 100); do cli peer status >/dev/null 2>&1 && break; sleep 0.1; done

  local bricks=()
  local count=1
  [ "$layout" = replica ] && count=2
  for i in $(seq "$count"); do
    local image="$work/brick$i.img" mount="$work/brick$i"
    truncate -s 512M "$image"
    mkfs.xfs -q -f -i size=512 "$image"
    mkdir -p "$mount"
    mount -o loop "$image" "$mount"
    mkdir -p "$mount/data"
    bricks+=("$host:$mount/data")
  done
  if [ "$layout" = replica ]; then
    cli volume create "$volume" replica 2 "${bricks[@]}" force >/dev/null
  else
    cli volume create "$volume" "${bricks[@]}" force >/dev/null
  fi
  local mount_options=()
  if [ "$settings" = uncached ]; then
    # The client keeps nothing of the file: see "What a file server must
    # provide" in docs/locking.md. The program needs none of it.
    cli volume set "$volume" performance.stat-prefetch off >/dev/null
    cli volume set "$volume" performance.quick-read off >/dev/null
    mount_options=(--direct-io-mode=enable --attribute-timeout=0)
  fi
  cli volume start "$volume" >/dev/null
  for side in a b; do
    glusterfs --volfile-server="$host" --volfile-id="$volume" "${mount_options[@]}" \
      --log-file="$work/mount-$side.log" "$work/$side"
  done
  for _ in $(seq 100); do
    mountpoint -q "$work/a" && mountpoint -q "$work/b" && [ -w "$work/a" ] && break
    sleep 0.1
  done
  chmod 1777 "$work/a"
  log "volume $volume ($layout, $settings settings) at $work/a and $work/b"
}

mounted() { grep -q " $1 " /proc/mounts; }

down() {
  # Each FUSE connection is aborted before the unmount: a run stuck in a
  # lock request (as earlier releases could leave a storm of them) then
  # dies, where a plain unmount would wait for it for good.
  if ! mountpoint -q /sys/fs/fuse/connections 2>/dev/null; then
    mount -t fusectl none /sys/fs/fuse/connections 2>/dev/null || true
  fi
  for side in a b; do
    mounted "$work/$side" || continue
    local device
    device=$(awk -v m="$work/$side" '$5 == m { print $3 }' /proc/self/mountinfo)
    local abort="/sys/fs/fuse/connections/${device#*:}/abort"
    if [ -n "$device" ] && [ -w "$abort" ]; then echo 1 >"$abort" 2>/dev/null || true; fi
    umount -l "$work/$side" 2>/dev/null || true
  done
  if [ -S "$state/glusterd.socket" ]; then
    cli volume stop "$volume" force >/dev/null 2>&1 || true
    cli volume delete "$volume" >/dev/null 2>&1 || true
  fi
  # The daemons of this volume only: their command lines name its folder.
  local ours="^(/usr/sbin/)?gluster(d|fs|fsd) .*$work"
  pkill -f "$ours" 2>/dev/null || true
  for _ in $(seq 50); do pgrep -f "$ours" >/dev/null || break; sleep 0.1; done
  pkill -9 -f "$ours" 2>/dev/null || true
  for brick in "$work"/brick*; do
    [ -d "$brick" ] || continue
    if mounted "$brick"; then umount "$brick" 2>/dev/null || umount -l "$brick" 2>/dev/null || true; fi
  done
  sed -i "/ $host # korvelin-test\$/d" /etc/hosts
  rm -rf "$work"
}

case "$command" in
  up) up ;;
  down) down ;;
  *) echo "usage: glusterfs.sh up|down WORK [defaults|uncached] [replica]" >&2; exit 2 ;;
esac
