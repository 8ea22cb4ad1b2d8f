#!/usr/bin/env bash
# AutoReset on a real file system that keeps whole seconds: ext4 made with
# 128-byte inodes (as ext3, many NAS and some SMB and NFS servers store
# times). A save resets once; the logins in the same second do not reset
# again. Needs root (a loop mount).
#
#   tests/coarsetime/coarse-times.sh KORVELIN
set -uo pipefail
korvelin=$(realpath "$1")
work=$(mktemp -d /tmp/korvelin-coarse.XXXXXX)
mnt=$work/mnt
failures=0

cleanup() {
  cd /
  mountpoint -q "$mnt" && umount "$mnt"
  rm -rf "$work"
}
trap cleanup EXIT

truncate -s 32M "$work/fs.img"
mkfs.ext4 -q -F -I 128 "$work/fs.img" 2>/dev/null
mkdir -p "$mnt"
mount -o loop "$work/fs.img" "$mnt"
cd "$mnt" || exit 1
printf 'MaxViews = 2\r\nAutoReset = On\r\n' >Korvelin.ini
echo news >Korvelin.txt
"$korvelin" /Q /R

check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    echo "ok   $1: $3"
  else
    echo "FAIL $1: $3, expected $2"
    failures=$((failures + 1))
  fi
}

# Sleeps until just past the start of the next whole second.
next_second() {
  local now frac
  now=$(date +%s.%N)
  frac=${now#*.}
  sleep "$(awk -v f="0.$frac" 'BEGIN { printf "%.3f", 1.02 - f }')"
}

views_of() {
  "$korvelin" /L | awk -v u="$1" '{ sub(/\r$/, "") } $1 == u { print $NF }'
}

if [ "$(stat -c %y Korvelin.txt | sed 's/.*\.\([0-9]*\).*/\1/')" != 000000000 ]; then
  echo "FAIL: the file system keeps times finer than a second"
  exit 1
fi

"$korvelin" /Q other
sleep 1.5
next_second
start=$(date +%s)
echo "news, saved again" >Korvelin.txt
codes=""
for _ in 1 2 3 4 5 6; do
  "$korvelin" /Q jsmith
  codes="$codes $?"
done
if [ "$(date +%s)" != "$start" ]; then
  echo "skip: the six logins did not fit into the second of the save"
else
  check "six logins in the second of a save" " 1 1 0 0 0 0" "$codes"
fi
check "JSMITH after them" 2 "$(views_of JSMITH)"
next_second
"$korvelin" /Q jsmith
check "the first login of the next second" 0 "$?"
check "JSMITH then" 2 "$(views_of JSMITH)"

sleep 1.5
next_second
echo "news, saved a third time" >Korvelin.txt
log=$work/codes
for _ in $(seq 30); do ("$korvelin" /Q jsmith; echo $? >>"$log") & done
wait
check "30 logins at once right after a save, ending 1" 2 "$(grep -c '^1$' "$log")"
check "JSMITH after them" 2 "$(views_of JSMITH)"
[ "$failures" -eq 0 ]
