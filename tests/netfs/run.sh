#!/usr/bin/env bash
# The logins through two mounts of a GlusterFS volume on loopback, for each
# layout and setting a site may have; every volume is torn down after its
# run, also when one fails. Needs root.
#
#   tests/netfs/run.sh KORVELIN [ROUNDS]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
korvelin=$(realpath "$1")
rounds=${2:-5}
work=$(mktemp -d /tmp/korvelin-gluster.XXXXXX)
status=0

# shellcheck disable=SC2317 # called by the EXIT trap
cleanup() { "$here/glusterfs.sh" down "$work/volume" >/dev/null 2>&1; rm -rf "$work"; }
trap cleanup EXIT

# layout, settings: the volume's defaults first, then with its client caches off.
for setup in "single defaults" "replica defaults" "single uncached"; do
  read -r layout settings <<<"$setup"
  echo "=== GlusterFS, $layout brick layout, $settings settings ==="
  if ! "$here/glusterfs.sh" up "$work/volume" "$settings" "$layout"; then
    echo "FAIL: the volume could not be made"
    status=1
    continue
  fi
  # --check names the client's quick-read, which loses views (below), and,
  # with AutoReset = On, its md-cache, which keeps old times; nothing where
  # the client caches are off.
  check=$(cd "$work/volume/a" && mkdir check && cd check && "$korvelin" /Q /R &&
    printf 'AutoReset = On\r\n' >Korvelin.ini && : >Korvelin.txt &&
    "$korvelin" --check jsmith)
  expected=$([ "$settings" = defaults ] && echo true || echo false)
  for cache in quick-read stat-prefetch; do
    named=false
    grep -q "performance.$cache off" <<<"$check" && named=true
    if [ "$named" != "$expected" ]; then
      echo "FAIL: --check on $settings settings, $cache:"
      echo "$check"
      status=1
    else
      echo "ok   --check names the client's $cache: $named"
    fi
  done
  rm -rf "$work/volume/a/check"
  # With the volume's default caches two cases do not hold yet. The news
  # saved through the other mount: a user stored twice, a view lost or an
  # old count kept (in 2 of 10 rounds on one brick; on a replica, even with
  # quick-read off, in 8 of 10); with the client caches off it held in 42
  # of 42 on one brick. And the first login of both mounts into a missing file: the
  # client's quick-read answers a read under the write lock from the file's
  # content it kept, and a view is lost (199 of 200 in 3 of 40 rounds on one
  # brick; none in 60 with quick-read off). Both in docs/locking.md,
  # GlusterFS.
  skip=""
  [ "$settings" = defaults ] && skip="news_saved_elsewhere same_user_both_mounts:missing"
  (cd "$work/volume" && NETFS_SKIP=$skip \
    "$here/netfs-test.sh" "$korvelin" a b brick1/data "$rounds") || status=1
  "$here/glusterfs.sh" down "$work/volume"
  if grep -q "$work" /proc/mounts; then
    echo "FAIL: something is still mounted under $work"
    status=1
  fi
done
if pgrep -f "^(/usr/sbin/)?gluster(d|fs|fsd) .*$work" >/dev/null; then
  echo "FAIL: a GlusterFS process outlived its volume"
  status=1
fi
exit "$status"
