#!/usr/bin/env bash
# Runs logins through two mounts of one shared directory at once, as two
# workstations would, and checks after each round that nothing was lost:
# views equal to the runs that ended 1, every user once, no zero-filled
# record, whole records only.
#
#   netfs-test.sh KORVELIN MOUNT_A MOUNT_B STORE [ROUNDS]
# STORE is the same directory as the server keeps it (a brick): the checks
# read the file there, since a mount's client may show it as it was.
# Exit 0 when every round of every case held; the failures are listed.
#
# NETFS_DEADLINE: the seconds one round of a case may take (600). A round
# still running then (a hung mount) ends the whole run as a failure: the
# FUSE connections of the two mounts are aborted, every process of the round
# is killed, and no round runs after it.
set -uo pipefail

korvelin=$(realpath "$1")
mount_a=$2
mount_b=$3
store=$4
rounds=${5:-5}
here=$(cd "$(dirname "$0")" && pwd)
check="$here/check-usr.py"
# shellcheck source=tests/netfs/holder.sh
. "$here/holder.sh"
deadline=${NETFS_DEADLINE:-600}
case $deadline in
'' | *[!0-9]* | 0) echo "netfs-test.sh: NETFS_DEADLINE is no number of seconds: $deadline" >&2 && exit 2 ;;
esac

# Each round's verdict, a line of its own: the rounds run apart from this shell.
tally=$(mktemp)
running='' timer=''
finish() {
  [ -z "$running" ] || kill -KILL -- "-$running" 2>/dev/null
  [ -z "$timer" ] || kill "$timer" 2>/dev/null
  rm -f "$tally"
}
trap finish EXIT
trap 'exit 1' HUP INT TERM
note_held() { echo held >>"$tally"; }
note_failed() { echo failed >>"$tally"; }

# The FUSE connection of the mount that holds a directory, if it is FUSE: its
# number is the mount's device, as /proc/self/mountinfo gives it (read, unlike
# the mount, without waiting on it). Looked up now, before anything can hang.
fuse_connection() {
  awk -v path="$1" '
    {
      split($0, halves, " - ")
      split(halves[2], tail, " ")
      point = $5
      prefix = (point == "/") ? "/" : (point "/")
      if ((path == point || index(path, prefix) == 1) && length(point) >= longest) {
        longest = length(point)
        type = tail[1]
        split($3, device, ":")
        number = device[1] * 1048576 + device[2]
      }
    }
    END { if (type ~ /^fuse/) print number }' /proc/self/mountinfo
}
connections=$(for mount in "$mount_a" "$mount_b"; do fuse_connection "$(realpath "$mount")"; done | sort -u)

# A fresh shared directory for one round of one case, seen as $a and $b,
# and a fresh $log of the runs' exit codes. With a third word "missing" it
# has no Korvelin.usr, so that the first logins make it.
fresh() {
  local dir="case-$1-$2-$$"
  a="$mount_a/$dir"
  b="$mount_b/$dir"
  stored="$store/$dir"
  log=$(mktemp)
  mkdir -p "$a"
  # Every user's login may make and change the file, as at a site.
  chmod 0777 "$a"
  printf 'MaxViews = 60000\r\n' >"$a/Korvelin.ini"
  [ "${3:-}" = missing ] || (cd "$a" && "$korvelin" /Q /R && chmod 0666 Korvelin.usr)
  for _ in $(seq 50); do [ -f "$b/Korvelin.ini" ] && break; sleep 0.1; done
}

# Runs korvelin as USER in DIR and notes its exit status in LOG; with
# NETFS_AS=UID, with that account's rights, as a user's login runs.
as=()
[ -n "${NETFS_AS:-}" ] && as=(env HOME="${TMPDIR:-/tmp}" setpriv --reuid="$NETFS_AS" --regid="$NETFS_AS" --clear-groups)
login() {
  (cd "$1" && "${as[@]}" "$korvelin" /Q "$2" >/dev/null 2>&1; echo "$2 $?" >>"$3")
}

# USER=N for every user, N the runs of that user that ended 1; USER<=0 for
# one whose runs all ended otherwise: a run that counted a view must say so.
shown() {
  awk '{ n[$1] += ($2 == 1) }
    END { for (u in n) printf "%s%s%d\n", toupper(u), n[u] ? "=" : "<=", n[u] }' "$1"
}

other_codes() {
  awk '$2 != 1 && $2 != 0 { printf "%s ", $2 }' "$1"
}

verdict() {
  local name=$1 round=$2 log=$4
  shift 4
  local result
  result=$("$check" "$stored/Korvelin.usr" "$@" 2>&1)
  local status=$?
  local odd
  odd=$(other_codes "$log")
  if [ "$status" -ne 0 ] || [ -n "$odd" ]; then
    note_failed
    echo "FAIL $name, round $round: $result${odd:+; other exit codes: $odd}"
  else
    note_held
    echo "ok   $name, round $round: $result"
  fi
  rm -f "$log" "$log.list"
}

# With "missing", Korvelin.usr does not exist yet: the first runs through
# both mounts make it at the same moment.
same_user_both_mounts() {
  local round=$1 file=${2:-}
  fresh "same$file" "$round" "$file"
  for _ in $(seq 100); do
    login "$a" jsmith "$log" &
    login "$b" jsmith "$log" &
  done
  wait
  local counts
  shown "$log" >"$log.list"
  mapfile -t counts <"$log.list"
  verdict "200 runs of one user, 100 per mount${file:+, into a missing file}" "$round" "$a" "$log" "${counts[@]}"
}

new_users_both_mounts() {
  local round=$1 file=${2:-}
  fresh "new$file" "$round" "$file"
  for i in $(seq 32); do
    login "$a" "a$i" "$log" &
    login "$b" "b$i" "$log" &
  done
  wait
  local counts
  shown "$log" >"$log.list"
  mapfile -t counts <"$log.list"
  verdict "64 new users, split over the mounts${file:+, into a missing file}" "$round" "$a" "$log" "${counts[@]}"
}

# Writes Korvelin.usr with USERS users K0, K1 ... of VIEWS views each.
seed() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
path, users, views = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(path, "wb") as out:
    for i in range(users):
        name = b"K%d" % i
        out.write(bytes([len(name)]) + name.ljust(15, b"\0") + views.to_bytes(2, "little"))
PY
}

# --reset and --forget, through both mounts, among 200 logins of 40 other
# users: the logins all count, the reset users end at 0, the forgotten ones
# are gone, and nobody is stored twice.
changes_beside_logins() {
  local round=$1
  fresh changes "$round"
  seed "$a/Korvelin.usr" 10 5
  chmod 0666 "$a/Korvelin.usr"
  local expect=()
  for i in $(seq 200); do
    local side=$a other=$b
    [ $((i % 2)) -eq 0 ] && side=$b other=$a
    login "$side" "u$((i % 40))" "$log" &
    if [ $((i % 20)) -eq 0 ]; then
      local k=$((i / 20 - 1)) change=--reset
      [ "$k" -ge 5 ] && change=--forget
      (cd "$other" && "$korvelin" "$change" "k$k" >/dev/null 2>&1; echo "${change#--}:k$k $?" >>"$log") &
      if [ "$k" -ge 5 ]; then expect+=("K$k=none"); else expect+=("K$k=0"); fi
    fi
  done
  wait
  local counts
  shown "$log" | grep -v ':' >"$log.list"
  mapfile -t counts <"$log.list"
  verdict "200 logins of 40 users beside 5 --reset and 5 --forget" "$round" "$a" "$log" \
    "${counts[@]}" "${expect[@]}"
}

# AutoReset: the news saved through the other mount empties the file once,
# and the logins after the save all count from zero.
news_saved_elsewhere() {
  local round=$1
  fresh news "$round" missing
  printf 'MaxViews = 60000\r\nAutoReset = On\r\n' >"$a/Korvelin.ini"
  echo "old news" >"$a/Korvelin.txt"
  sleep 1.1
  for i in $(seq 5); do login "$a" "x$i" /dev/null; login "$a" "x$i" /dev/null; done
  # Later than the last write by more than any file system's time step.
  sleep 2.1
  echo "new news" >"$b/Korvelin.txt"
  for i in $(seq 20); do
    local side=$a
    [ $((i % 2)) -eq 0 ] && side=$b
    login "$side" "x$((i % 5 + 1))" "$log" &
  done
  wait
  verdict "20 logins after the news was saved through the other mount" "$round" "$a" "$log" \
    X1=4 X2=4 X3=4 X4=4 X5=4
}

users_with_one_reset() {
  local round=$1
  fresh reset "$round"
  for i in $(seq 300); do
    local side=$a
    [ $((i % 2)) -eq 0 ] && side=$b
    login "$side" "u$((i % 40))" "$log" &
    if [ "$i" -eq 150 ]; then (cd "$b" && "$korvelin" /Q /R) & fi
  done
  wait
  # After the reset a user's count can only be lower than its runs.
  local most
  shown "$log" | sed 's/^\([^<=]*\)=/\1<=/' >"$log.list"
  mapfile -t most <"$log.list"
  verdict "300 runs over 40 users with one /R" "$round" "$a" "$log" "${most[@]}"
}

alternating() {
  local round=$1
  fresh alternate "$round"
  for _ in $(seq 20); do
    login "$a" jsmith "$log"
    login "$b" jsmith "$log"
  done
  verdict "40 runs of one user, alternating A, B" "$round" "$a" "$log" JSMITH=40
}

made_then_other() {
  local round=$1
  fresh made "$round"
  login "$a" newbie "$log"
  login "$b" newbie "$log"
  verdict "a new user made through A, then a run through B" "$round" "$a" "$log" NEWBIE=2
}

# A run stopped while it holds the write lock through one mount: runs through
# the other wait for it, end 33 after their 10 seconds, and leave that mount
# working (stop_holder, holder.sh).
stopped_holder() {
  fresh stopped 1
  login "$a" first "$log"
  if ! stop_holder "$korvelin" "$a"; then
    note_failed
    echo "FAIL a stopped holder: the run never stopped at its sync"
    end_holder "$korvelin"
    rm -f "$log"
    return
  fi
  local start=$SECONDS
  for i in 1 2 3; do login "$b" "waiter$i" "$log" & done
  wait_for_waiters() { while [ "$(wc -l <"$log")" -lt 4 ] && [ $((SECONDS - start)) -lt 30 ]; do sleep 0.2; done; }
  wait_for_waiters
  local waited=$((SECONDS - start))
  local codes
  codes=$(awk '$1 ~ /^waiter/ { print $2 }' "$log" | sort | uniq -c | tr -s ' \n' ' ')
  local alive=no
  timeout 5 stat "$b/Korvelin.usr" >/dev/null 2>&1 && alive=yes
  end_holder "$korvelin"
  login "$b" after "$log"
  local after
  after=$(awk '$1 == "after" { print $2 }' "$log")
  if [ "$codes" != " 3 33 " ] || [ "$alive" != yes ] || [ "$after" != 1 ] || [ "$waited" -gt 20 ]; then
    note_failed
    echo "FAIL a stopped holder: waiters ended${codes}after ${waited} s, mount alive: $alive, next run: $after"
  else
    note_held
    echo "ok   a stopped holder: waiters ended${codes}after ${waited} s, the mount stayed alive, the next run ended $after"
  fi
  rm -f "$log"
}

# A storm on a small machine: 1,000 logins of known users released at once
# through both mounts, on two processors: none may give up while the runs
# ahead of it get on, and every view is counted.
storm() {
  fresh storm 1
  python3 - "$a/Korvelin.usr" <<'PY'
import sys
with open(sys.argv[1], "wb") as out:
    for i in range(10000):
        name = b"S%d" % i
        out.write(bytes([len(name)]) + name.ljust(15, b"\0") + b"\0\0")
PY
  # Released together: each run waits behind a gate, a lock held until all
  # of them are there, so that a slow fork (a second of the loop per dozen
  # runs in the user-mode kernel) does not spread them over minutes.
  local gate=$log.gate
  exec {closed}>"$gate"
  flock -x "$closed"
  for i in $(seq 0 999); do
    local side=$a
    [ $((i % 2)) -eq 0 ] && side=$b
    (exec {closed}>&-
      cd "$side" && flock -s "$gate" taskset -c 0,1 "$korvelin" /Q "s$((i * 7))" >/dev/null 2>&1
      echo "s$((i * 7)) $?" >>"$log") &
  done
  local waiting=0
  for _ in $(seq 600); do
    waiting=$(pgrep -c -f "^flock -s $gate")
    [ "$waiting" -ge 1000 ] && break
    sleep 0.5
  done
  local start=$SECONDS
  exec {closed}>&-
  wait
  echo "     (the storm drained in $((SECONDS - start)) s; $waiting runs at the gate)"
  local counts
  shown "$log" >"$log.list"
  mapfile -t counts <"$log.list"
  verdict "1,000 logins at once on two processors" 1 "$a" "$log" "${counts[@]}"
}

# under_deadline CASE [WORD...]: one round of a case (a function above) under the
# deadline, in a process group of its own (job control on for its start
# alone), so that at the deadline every process of it can be killed.
under_deadline() {
  set -m
  "$@" &
  running=$!
  set +m
  sleep "$deadline" &
  timer=$!
  local ended
  wait -n -p ended "$running" "$timer"
  if [ "$ended" != "$timer" ]; then
    kill "$timer" 2>/dev/null
    wait "$timer" 2>/dev/null
    running='' timer=''
    return
  fi
  timer=
  note_failed
  echo "FAIL $*: still running after $deadline s (NETFS_DEADLINE): a hung mount?"
  # A run waiting on a FUSE server that stopped answering may not die of a
  # kill (one waiting in the kernel behind another's request): the
  # connection is aborted first, then the kill.
  local connection
  [ -n "$connections" ] || echo "     no FUSE mount to abort"
  for connection in $connections; do
    if echo 1 >"/sys/fs/fuse/connections/$connection/abort" 2>/dev/null; then
      echo "     aborted FUSE connection $connection"
    else
      echo "     could not abort FUSE connection $connection"
    fi
  done
  kill -KILL -- "-$running" 2>/dev/null
  for _ in $(seq 50); do
    pgrep -g "$running" >/dev/null || break
    sleep 0.2
  done
  if pgrep -g "$running" >/dev/null; then
    echo "     still there after the kill: $(pgrep -d ' ' -g "$running")"
  else
    echo "     its processes are killed"
    running=''
  fi
  echo "$(grep -c held "$tally") of $(wc -l <"$tally") rounds held; no round after this one"
  exit 1
}

# NETFS_CASES names the cases to run (each of its words a function above,
# with the round's number and, after a colon, its argument), for a look at
# a few of them; all of them by default.
if [ -n "${NETFS_CASES:-}" ]; then
  for round in $(seq "$rounds"); do
    for case in $NETFS_CASES; do
      argument=""
      [ "${case#*:}" != "$case" ] && argument=${case#*:}
      under_deadline "${case%%:*}" "$round" ${argument:+"$argument"}
    done
  done
else
  # NETFS_SKIP names cases left out, each with its reason where it is set:
  # a case by its name, or one variant of it as NAME:ARGUMENT.
  unless_skipped() {
    local variant=$1
    [ $# -ge 3 ] && variant="$1:$3"
    case " ${NETFS_SKIP:-} " in *" $1 "* | *" $variant "*) ;; *) under_deadline "$@" ;; esac
  }
  unless_skipped stopped_holder
  unless_skipped storm
  for round in $(seq "$rounds"); do
    unless_skipped same_user_both_mounts "$round"
    unless_skipped same_user_both_mounts "$round" missing
    unless_skipped new_users_both_mounts "$round"
    unless_skipped new_users_both_mounts "$round" missing
    unless_skipped users_with_one_reset "$round"
    unless_skipped changes_beside_logins "$round"
    unless_skipped news_saved_elsewhere "$round"
    unless_skipped alternating "$round"
    unless_skipped made_then_other "$round"
  done
fi
echo "$(grep -c held "$tally") of $(wc -l <"$tally") rounds held"
! grep -q failed "$tally"
