#!/usr/bin/env bash
# The PAM hook in real logins: throwaway users with zsh, fish, tcsh and bash as
# login shells log in through su -l on a pseudo-terminal (run by root and by
# another user) and through an sshd of the test's own on a loopback port, and
# one through login -f. The
# news shows on the first two logins and not on the third; every way in that
# shows nothing counts nothing; the program runs with the user's rights; a
# hostile news file, a long su command line, a hung program and a missing
# /dev/log keep the hook within its bounds, with one line logged.
#
#   pam-test.sh PROGRAM HOOK HELPER     (as root; HOOK is the built pam-session)
#
# It runs in a mount namespace of its own, where its own copies of su's,
# sshd's and login's PAM files (with the hook's line) stand in for the machine's: no other
# login on the machine meets the hook. It adds users for the time of the test
# and removes them on every way out. Exit 77: skipped. Under ctest it runs only
# when KORVELIN_REAL_LOGIN=1 asks for it; CI calls it directly.
#
# KORVELIN_PAM_DEADLINE: the seconds the whole test may take (600; it takes
# about a minute). Past them, everything it started is stopped, its users are
# removed, and it fails saying so.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 PROGRAM HOOK HELPER" >&2
  exit 2
fi
deadline=${KORVELIN_PAM_DEADLINE:-600}
case $deadline in
'' | *[!0-9]* | 0) echo "$0: KORVELIN_PAM_DEADLINE is no number of seconds: $deadline" >&2 && exit 2 ;;
esac
if [ -n "${KORVELIN_UNDER_CTEST:-}" ] && [ "${KORVELIN_REAL_LOGIN:-}" != 1 ]; then
  echo "SKIP: set KORVELIN_REAL_LOGIN=1 to run the PAM test (it adds users)"
  exit 77
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the PAM test adds users and needs root"
  exit 77
fi
for tool in useradd userdel su script timeout ssh ssh-keygen scp sftp setpriv unshare \
  /usr/sbin/sshd; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is missing"
    exit 77
  fi
done
if [ -z "$(find /lib /usr/lib -name pam_exec.so -print -quit 2>/dev/null)" ]; then
  echo "SKIP: pam_exec.so is missing"
  exit 77
fi
if [ "${KORVELIN_PAM_NAMESPACE:-}" != 1 ]; then
  if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "SKIP: no mount namespace to be had (unshare --mount)"
    exit 77
  fi
  exec unshare --mount --propagation private -- env KORVELIN_PAM_NAMESPACE=1 bash "$0" "$@"
fi

program=$(realpath "$1")
hook=$(realpath "$2")
helper=$(realpath "$3")
news="Korvelin news: the mail server moves on Friday $$"

work=$(mktemp -d /tmp/korvelin-pam.XXXXXX)
users=()
sshd_pid=
watchdog=
cleanup() {
  set +e
  # (Its sleep stopped, the watchdog ends without a word.)
  [ -n "$watchdog" ] && pkill -P "$watchdog" -x sleep
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null
  for user in "${users[@]}"; do
    rm -f "/run/korvelin/sshd-$(id -u "$user" 2>/dev/null)"
    pkill -KILL -u "$user" 2>/dev/null
    for _ in 1 2 3 4 5; do
      # (-f: a zombie of the user's that a container's init has not reaped yet
      # would keep a plain userdel from removing the user.)
      userdel -f -r "$user" >/dev/null 2>&1 && break
      sleep 0.2
    done
    getent passwd "$user" >/dev/null && echo "WARNING: user $user could not be removed"
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

# The deadline: this shell's children stopped (timeout passes it on to what
# it runs), then this shell, whose way out removes the users. (Its stderr
# closed: the sleep's end at a run in time would be reported there.)
(
  sleep "$deadline" || exit 0
  echo "FAIL: the PAM test still running after $deadline s (KORVELIN_PAM_DEADLINE): stopped"
  for child in $(pgrep -P $$); do
    [ "$child" = "$BASHPID" ] || kill -TERM "$child" 2>/dev/null
  done
  kill -TERM $$
) 2>/dev/null &
watchdog=$!

# Everything the users' runs reach lies under $work, readable by anyone: the
# hook and its helper as the package installs them, side by side.
chmod 755 "$work"
mkdir "$work/lib" "$work/bin" "$work/shared"
install -m 755 "$hook" "$work/lib/pam-session"
install -m 755 "$helper" "$work/lib/news"
install -m 755 "$program" "$work/bin/korvelin.real"
# The program as the hook finds it: notes whose rights it runs with.
cat >"$work/bin/korvelin" <<EOF
#!/bin/sh
id -u >>"$work/uids"
exec "$work/bin/korvelin.real" "\$@"
EOF
# A program that never answers, as on a hung shared directory.
printf '#!/bin/sh\nexec sleep 600\n' >"$work/bin/hung"
# Stands in for logger(1), so the test sees exactly what would be logged.
cat >"$work/bin/logger" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$work/log"
EOF
chmod 755 "$work/bin/korvelin" "$work/bin/hung" "$work/bin/logger"
: >"$work/log"
: >"$work/uids"
chmod 666 "$work/log" "$work/uids"
(cd "$work/shared" && "$work/bin/korvelin.real" /R /Q)
printf 'MaxViews = 2\r\n' >"$work/shared/Korvelin.ini"
printf '%s\n' "$news" >"$work/shared/Korvelin.txt"
chmod 777 "$work/shared"
chmod 666 "$work/shared/Korvelin.usr"

# This namespace's su and sshd PAM files: the machine's, with the hook's line
# (su-l includes su, so the line is in su alone), and su lets anyone in
# without a password, so that a user can su to another through a pty.
hook_settings="KORVELIN_DIR=$work/shared KORVELIN_PROGRAM=$work/bin/korvelin"
hook_settings+=" KORVELIN_LOGGER=$work/bin/logger"
hook_line() {  # hook_line [NAME=VALUE...]: the hook's line, with these settings too
  {
    echo "auth sufficient pam_permit.so"
    cat "$work/su.machine"
    echo "session optional pam_exec.so type=open_session stdout quiet $work/lib/pam-session $hook_settings $*"
  } >"$work/pam.su"
  {
    cat "$work/sshd.machine"
    echo "session optional pam_exec.so type=open_session stdout quiet $work/lib/pam-session $hook_settings $*"
  } >"$work/pam.sshd"
  {
    cat "$work/login.machine"
    echo "session optional pam_exec.so type=open_session stdout quiet $work/lib/pam-session $hook_settings $*"
  } >"$work/pam.login"
}
cp /etc/pam.d/su "$work/su.machine"
cp /etc/pam.d/sshd "$work/sshd.machine"
cp /etc/pam.d/login "$work/login.machine"
hook_line
mount --bind "$work/pam.su" /etc/pam.d/su
mount --bind "$work/pam.sshd" /etc/pam.d/sshd
mount --bind "$work/pam.login" /etc/pam.d/login

# An sshd of the test's own: loopback, its own host key, keys only.
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/client_key"
mkdir -p /run/sshd
for port in $((20000 + $$ % 20000)) $((21000 + $$ % 20000)) $((22000 + $$ % 20000)); do
  cat >"$work/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
HostKey $work/host_key
PidFile $work/sshd.pid
UsePAM yes
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
AuthorizedKeysFile .ssh/authorized_keys
Subsystem sftp /usr/lib/openssh/sftp-server
PrintMotd no
PrintLastLog no
MaxStartups 30
EOF
  /usr/sbin/sshd -D -f "$work/sshd_config" -E "$work/sshd.log" &
  sshd_pid=$!
  for _ in $(seq 50); do
    ssh-keyscan -p "$port" 127.0.0.1 >/dev/null 2>&1 && break 2
    kill -0 "$sshd_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$sshd_pid" 2>/dev/null
  sshd_pid=
done
if [ -z "$sshd_pid" ]; then
  echo "FAIL: sshd did not start: $(cat "$work/sshd.log")"
  exit 1
fi
ssh_options=(-i "$work/client_key" -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null
             -o BatchMode=yes -o LogLevel=ERROR)

failures=0
fail() {
  echo "FAIL ($user, $what): $*"
  failures=$((failures + 1))
}

views() {  # the user's views as the program counts them (--check ends 0 or 1)
  { (cd "$work/shared" && "$work/bin/korvelin.real" --check "$1") 2>/dev/null || :; } | tr -d '\r' |
    sed -n "s/^${1^^}: \([0-9]*\) views\{0,1\}\.$/\1/p;s/^${1^^}: no record.*/0/p" |
    head -n 1
}
# The views of an sshd login are counted once its shell has started, by a
# run of the hook's that lives on after the hook: waits until none is left.
# running USER NAME: a process NAME of USER's is there, zombies aside (a
# container's init may be slow to reap what a killed run left).
running() {
  ps -u "$1" -o stat=,comm= 2>/dev/null | awk -v name="$2" '$1 !~ /^Z/ && $2 == name { found = 1 } END { exit !found }'
}
settled() {
  for _ in $(seq 100); do
    running "$1" pam-session || return 0
    sleep 0.1
  done
  fail "a counting run of the hook is still there after 10 s"
}
expect_views() {  # expect_views USER N
  settled "$1"
  local got
  got=$(views "$1")
  [ "$got" = "$2" ] || fail "$got views counted, not $2"
}
no_root_hook() {  # no run of the hook as root outlives the login
  if pgrep -u 0 -f "^$work/lib/pam-session" >/dev/null; then
    fail "a root run of the hook is left: $(pgrep -a -u 0 -f "^$work/lib/pam-session")"
    pkill -KILL -u 0 -f "^$work/lib/pam-session"
  fi
}

# An interactive login: the typed command proves that the shell got past its
# profile and the session's opening. The session stays until the user's
# views are at EXPECTED (up to 20 s), as a user's session outlives the
# counting of an sshd login, then ends 7. Sets $screen.
interactive() {  # interactive COMMAND EXPECTED
  rm -f "$work/typed"
  mkfifo "$work/typed"
  timeout 60 script -qec "$1" /dev/null <"$work/typed" >"$work/screen" &
  local session=$! status
  exec 9>"$work/typed"
  printf 'echo LOG""IN_OK\n' >&9
  for _ in $(seq 200); do
    grep -q LOGIN_OK "$work/screen" && [ "$(views "$user")" = "$2" ] && break
    sleep 0.1
  done
  printf 'exit 7\n' >&9
  exec 9>&-
  set +e
  wait "$session"
  status=$?
  set -e
  screen=$(tr -d '\r' <"$work/screen")
  [ "$status" -eq 7 ] || fail "the session ended with $status, not 7: $screen"
  case $screen in *LOGIN_OK*) ;; *) fail "the login never reached its shell: $screen" ;; esac
}
# su run by another user: pam_exec keeps that user's real uid.
as_caller() { printf 'setpriv --reuid=%s --regid=%s --init-groups ' "$caller" "$caller"; }
by_su() { interactive "su -l $user" "$1"; }
by_user_su() { interactive "$(as_caller)su -l $user" "$1"; }
by_ssh() { interactive "ssh -tt ${ssh_options[*]} -p $port $user@127.0.0.1" "$1"; }
ssh_run() { timeout 30 ssh "${ssh_options[@]}" -p "$port" "$user@127.0.0.1" "$@" </dev/null; }

# On a terminal or not, each way in that shows no news: nothing on the
# screen, nothing counted.
non_interactive=(
  "ssh with a command|ssh_run true"
  "ssh -t with a command|timeout 30 script -qec \"ssh -tt ${ssh_options[*]} -p \$port \$user@127.0.0.1 true\" /dev/null"
  "scp|timeout 30 scp ${ssh_options[*]} -P \$port $work/shared/Korvelin.txt \$user@127.0.0.1:copy"
  "scp -O (scp's own protocol)|timeout 30 scp -O ${ssh_options[*]} -P \$port $work/shared/Korvelin.txt \$user@127.0.0.1:copy"
  "sftp|echo ls | timeout 30 sftp -b - ${ssh_options[*]} -P \$port \$user@127.0.0.1"
  "su -c|timeout 30 script -qec \"su \$user -c true\" /dev/null"
  "su -l -c|timeout 30 script -qec \"su -l \$user --command=true\" /dev/null"
  "su -l, a long option's prefix|timeout 30 script -qec \"su -l \$user --comm=true\" /dev/null"
  "su -l, c in a cluster|timeout 30 script -qec \"su -lctrue \$user\" /dev/null"
  "su, shell words|timeout 30 script -qec \"su \$user -- -c true\" /dev/null"
  "su -l, shell words|timeout 30 script -qec \"su -l \$user -- -c true\" /dev/null"
  "su USER -- SCRIPT on a terminal|timeout 30 script -qec \"su \$user -- $work/bin/hello\" /dev/null"
  "su USER without -l (su drops PAM's messages)|printf 'exit\n' | timeout 30 script -qec \"su \$user\" /dev/null"
  "su -l with no terminal|setsid -w timeout 30 su -l \$user </dev/null"
  "su -l by another user with no terminal|setsid -w timeout 30 \$(as_caller)su -l \$user </dev/null"
)
printf '#!/bin/sh\necho hello\n' >"$work/bin/hello"
chmod 755 "$work/bin/hello"

# new_user NAME SHELL: a throwaway user who can log in by ssh.
new_user() {
  users+=("$1")
  useradd -m -s "$2" "$1"
  local home
  home=$(getent passwd "$1" | cut -d: -f6)
  : >"$home/.zshrc"  # no first-run menu of zsh
  mkdir -m 700 "$home/.ssh"
  cp "$work/client_key.pub" "$home/.ssh/authorized_keys"
  chown -R "$1:" "$home"
}

id=$(($$ % 10000))
caller="kvp-caller-$id"
user=$caller what="set-up"
new_user "$caller" /bin/sh

# (KORVELIN_PAM_SHELLS picks fewer, for a quicker run by hand.)
for shell in ${KORVELIN_PAM_SHELLS:-zsh fish tcsh bash}; do
  if ! shell_path=$(command -v "$shell"); then
    echo "SKIP: no $shell"
    continue
  fi
  before=$failures
  for way in su user_su ssh; do
    # (Names of up to 15 letters: the file keeps no more.)
    user="kvp-${shell:0:1}-${way:0:2}-$id"
    new_user "$user" "$shell_path"

    if [ "$way" = su ]; then
      for entry in "${non_interactive[@]}"; do
        what=${entry%%|*}
        output=$(eval "${entry#*|}" 2>&1) || fail "ended $?: $output"
        case $output in *"$news"*) fail "the news on the screen: $output" ;; esac
        expect_views "$user" 0
      done
    fi

    : >"$work/uids"
    for round in 1 2 3; do
      what="login $round by $way"
      expected=$((round > 2 ? 2 : round))
      "by_$way" "$expected"
      if [ "$round" -le 2 ]; then
        case $screen in *"$news"*) ;; *) fail "no news on the screen: $screen" ;; esac
      else
        case $screen in *"$news"*) fail "the news a third time" ;; esac
      fi
      expect_views "$user" "$expected"
    done
    no_root_hook
    what="the program's rights"
    uid=$(id -u "$user")
    [ -s "$work/uids" ] || fail "the program never ran"
    if grep -qv "^$uid\$" "$work/uids"; then
      fail "ran as $(sort -u "$work/uids" | tr '\n' ' ')not only as $uid"
    fi
    [ "$(wc -l <"$work/log")" -eq 0 ] || fail "logged: $(cat "$work/log")"
    : >"$work/log"
  done
  [ "$failures" -ne "$before" ] ||
    echo "$shell: news on logins 1 and 2 by su -l (root's and a user's) and by ssh, none on 3;" \
      "nothing counted for ${#non_interactive[@]} ways in that show nothing"
done

# The rest with one user, its views reset each time.
user="kvp-z-hs-$id"
new_user "$user" "$(command -v zsh || echo /bin/sh)"
reset_views() { (cd "$work/shared" && "$work/bin/korvelin.real" /R /Q); }
one_line_logged() {  # one_line_logged PATTERN (the hook logs without waiting)
  for _ in $(seq 20); do [ -s "$work/log" ] && break; sleep 0.1; done
  sleep 0.2
  [ "$(wc -l <"$work/log")" -eq 1 ] || fail "$(wc -l <"$work/log") lines logged, not 1: $(cat "$work/log")"
  grep -q -e "$1" "$work/log" || fail "logged: $(cat "$work/log")"
  : >"$work/log"
}

what="a console login (login -f)"
for round in 1 2 3; do
  # (login ends 0 whatever its shell ends with.)
  interactive "login -f $user; exit 7" "$((round > 2 ? 2 : round))"
  case $round:$screen in
  3:*"$news"*) fail "the news a third time" ;;
  [12]:*"$news"*) ;;
  [12]:*) fail "login $round: no news on the screen: $screen" ;;
  esac
done
expect_views "$user" 2
reset_views
: >"$work/log"

what="unreachable directory"
chmod 000 "$work/shared"
by_su 0
chmod 777 "$work/shared"
case $screen in *"$news"*) fail "news from an unreachable directory" ;; esac
one_line_logged "-p user.err -t korvelin user $user: shared directory $work/shared not reachable"

what="a program that never answers"
hook_line "KORVELIN_PROGRAM=$work/bin/hung KORVELIN_WAIT=2"
started=$SECONDS
by_su 0
took=$((SECONDS - started))
hook_line
[ "$took" -le 6 ] || fail "the login took $took s"
one_line_logged "user $user: no answer within 2 s"
no_root_hook
pkill -u "$user" -x sleep 2>/dev/null || true

what="the hook stopped by SIGTERM"
# shellcheck disable=SC2086 # the settings are words
env -i PAM_TYPE=open_session PAM_SERVICE=login PAM_USER="$user" "$work/lib/pam-session" \
  $hook_settings KORVELIN_PROGRAM="$work/bin/hung" >/dev/null &
hook_pid=$!
for _ in $(seq 50); do running "$user" sleep && break; sleep 0.1; done
running "$user" sleep || fail "the hung program never ran"
kill -TERM "$hook_pid"
wait "$hook_pid" || fail "the hook ended $? on SIGTERM"
sleep 0.2
if running "$user" sleep; then
  fail "its run is left: $(ps -u "$user" -o pid=,stat=,args=)"
  pkill -u "$user" -x sleep
fi
no_root_hook

what="news file a link to an endless file"
mv "$work/shared/Korvelin.txt" "$work/news.txt"
ln -s /dev/zero "$work/shared/Korvelin.txt"
started=$SECONDS
by_su 0
took=$((SECONDS - started))
[ "$took" -le 3 ] || fail "the login took $took s"
expect_views "$user" 0
one_line_logged "-p user.err .*news file Korvelin.txt in $work/shared cannot be read"
no_root_hook
rm "$work/shared/Korvelin.txt"

what="a missing news file"
by_su 0
expect_views "$user" 0
one_line_logged "news file Korvelin.txt in $work/shared cannot be read"

what="a news file of 50 MB"
{
  printf '%s\n' "$news"
  head -c 50000000 < <(yes 'A line of the news, over and over, longer than any screen would want.')
} >"$work/shared/Korvelin.txt"
started=$SECONDS
by_su 1
took=$((SECONDS - started))
[ "$took" -le 3 ] || fail "the login took $took s"
case $screen in *"$news"*"the rest is not shown"*) ;; *) fail "not cut at 64 KiB: ${screen:0:300}" ;; esac
shown=$(grep -c 'over and over' <<<"$screen")
[ "$shown" -le $((65536 / 70)) ] || fail "$shown lines shown"
expect_views "$user" 1
no_root_hook
reset_views

what="news files in each encoding"
for file in "utf-8|J\xc3\xa4nner \xe2\x94\x80|Jänner ─" "utf-8 with BOM|\xef\xbb\xbfJ\xc3\xa4nner|Jänner" \
  "code page 437, CR LF, ^Z|J\x84nner \xc4\r\n\x1a|Jänner ─"; do
  IFS='|' read -r name bytes expected <<<"$file"
  # shellcheck disable=SC2059 # the bytes are written as escapes
  printf "$bytes\n" >"$work/shared/Korvelin.txt"
  by_su 1
  case $screen in *"$expected"*) ;; *) fail "$name: not shown as $expected: $screen" ;; esac
  case $screen in *$'\xef\xbb\xbf'*) fail "$name: a byte-order mark on the screen" ;; esac
  reset_views
done
mv -f "$work/news.txt" "$work/shared/Korvelin.txt"

what="a long su command line"
for letters in 10000 70000; do
  cluster=$(head -c "$letters" /dev/zero | tr '\0' l)
  started=$SECONDS
  interactive "su -$cluster $user" "$((letters < 65000 ? 1 : 0))"
  took=$((SECONDS - started))
  [ "$took" -le 3 ] || fail "$letters letters: the login took $took s"
  no_root_hook
  case $screen in
  *"$news"*) [ "$letters" -lt 65000 ] || fail "$letters letters: news shown" ;;
  *) [ "$letters" -gt 65000 ] || fail "$letters letters: no news" ;;
  esac
  reset_views
done

what="no /dev/log"
# The machine's logger, with no socket to write to: the user's own file.
[ -e /dev/log ] && mount --bind /dev/null /dev/log
hook_settings="KORVELIN_DIR=$work/shared KORVELIN_PROGRAM=$work/bin/korvelin"
hook_line
chmod 000 "$work/shared"
by_su 0
chmod 777 "$work/shared"
home=$(getent passwd "$user" | cut -d: -f6)
grep -q "korvelin: user $user: shared directory $work/shared not reachable" \
  "$home/.cache/korvelin/log" 2>/dev/null || fail "not in the user's file: $(cat "$home/.cache/korvelin/log" 2>&1)"
hook_settings+=" KORVELIN_LOGGER=$work/bin/logger"
hook_line

what="sshd's session titles of either OpenSSH"
# As sshd's monitor runs the hook and then forks the session, which forks the
# login shell or a command: the watcher's view of it.
watched() {  # watched TITLE CHILD VIEWS: VIEWS counted
  reset_views
  # shellcheck disable=SC2016 # expanded by the inner bash
  env -i PAM_TYPE=open_session PAM_SERVICE=sshd PAM_USER="$user" bash -c '
    "$1" KORVELIN_DIR="$3" KORVELIN_PROGRAM="$4" >/dev/null
    (exec -a "$2" bash -c "(exec -a \"$5\" sleep 3); true") &
    wait' - "$work/lib/pam-session" "$1" "$work/shared" "$work/bin/korvelin" "$2" &
  local monitor=$!
  sleep 2
  expect_views "$user" "$3"
  wait "$monitor"
}
login_shell=-$(basename "$(getent passwd "$user" | cut -d: -f7)")
watched "sshd: $user@pts/9" "$login_shell" 1
watched "sshd-session: $user@pts/9" "$login_shell" 1
watched "sshd-session: $user@pts/9" "${login_shell#-}" 0
watched "sshd-session: $user@notty" "$login_shell" 0

what="ten ssh logins at once"
printf 'MaxViews = 3\r\n' >"$work/shared/Korvelin.ini"
reset_views
logins=()
for i in $(seq 10); do
  (printf 'echo LOG""IN_OK\nsleep 2\nexit\n' |
    timeout 30 script -qec "ssh -tt ${ssh_options[*]} -p $port $user@127.0.0.1" /dev/null \
      >"$work/screen.$i" 2>&1) &
  logins+=($!)
done
wait "${logins[@]}"
settled "$user"
shown=$(grep -l "$news" "$work"/screen.* | wc -l)
counted=$(views "$user")
[ "$(grep -l LOGIN_OK "$work"/screen.* | wc -l)" -eq 10 ] || fail "not all ten reached their shell"
[ "$counted" -le 3 ] || fail "$counted views counted"
[ "$shown" -le $((counted + 1)) ] || fail "shown $shown times, $counted views counted"
echo "ten ssh logins at once, MaxViews 3: news shown $shown times, $counted views counted"
printf 'MaxViews = 2\r\n' >"$work/shared/Korvelin.ini"

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "All PAM logins behaved."
