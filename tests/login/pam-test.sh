#!/usr/bin/env bash
# The PAM hook in real logins: throwaway users with zsh and fish as login
# shells log in through su -l on a pseudo-terminal and through an sshd of the
# test's own on a loopback port, with the hook's line in common-session as a
# site would add it. The news shows on the first two logins and not on the
# third; ssh with a command, scp, sftp and su -c count nothing; the program
# runs with the user's rights; a shared directory out of reach or a program
# that never answers leaves the login working, with one line logged.
#
#   pam-test.sh PROGRAM HOOK HELPER     (as root)
#
# It changes /etc/pam.d/common-session and adds users for the time of the
# test, and puts everything back. Exit 77: skipped. Under ctest it runs only
# when KORVELIN_REAL_LOGIN=1 asks for it; CI calls it directly.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 PROGRAM HOOK HELPER" >&2
  exit 2
fi
if [ -n "${KORVELIN_UNDER_CTEST:-}" ] && [ "${KORVELIN_REAL_LOGIN:-}" != 1 ]; then
  echo "SKIP: set KORVELIN_REAL_LOGIN=1 to run the PAM test (it adds users, changes PAM)"
  exit 77
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the PAM test adds users and needs root"
  exit 77
fi
for tool in useradd userdel su script timeout ssh ssh-keygen scp sftp /usr/sbin/sshd; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is missing"
    exit 77
  fi
done
pam_exec=$(find /lib /usr/lib -name pam_exec.so -print -quit 2>/dev/null)
if [ -z "$pam_exec" ]; then
  echo "SKIP: pam_exec.so is missing"
  exit 77
fi

program=$(realpath "$1")
hook=$(realpath "$2")
helper=$(realpath "$3")
session=/etc/pam.d/common-session
news="Korvelin news: the mail server moves on Friday $$"

work=$(mktemp -d /tmp/korvelin-pam.XXXXXX)
users=()
sshd_pid=
cleanup() {
  set +e
  [ -f "$work/common-session" ] && cat "$work/common-session" >"$session"
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null
  for user in "${users[@]}"; do
    pkill -KILL -u "$user" 2>/dev/null
    userdel -r "$user" >/dev/null 2>&1
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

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

cp -p "$session" "$work/common-session"
# hook [NAME=VALUE...]: common-session as it was, and the hook's line.
hook_line() {
  {
    cat "$work/common-session"
    echo "session optional pam_exec.so stdout quiet $work/lib/pam-session" \
      "KORVELIN_DIR=$work/shared KORVELIN_PROGRAM=$work/bin/korvelin" \
      "KORVELIN_LOGGER=$work/bin/logger $*"
  } >"$session"
}
hook_line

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
settled() {
  for _ in $(seq 100); do
    pgrep -u "$1" -f count-at-login-shell >/dev/null || return 0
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
by_su() { interactive "su -l $user" "$1"; }
by_ssh() { interactive "ssh -tt ${ssh_options[*]} -p $port $user@127.0.0.1" "$1"; }
ssh_run() { timeout 30 ssh "${ssh_options[@]}" -p "$port" "$user@127.0.0.1" "$@" </dev/null; }

# On a terminal or not, each way in that runs no login shell: no news on the
# screen, nothing counted.
non_interactive=(
  "ssh with a command|ssh_run true"
  "ssh -t with a command|timeout 30 script -qec \"ssh -tt ${ssh_options[*]} -p \$port \$user@127.0.0.1 true\" /dev/null"
  "scp|timeout 30 scp ${ssh_options[*]} -P \$port $work/shared/Korvelin.txt \$user@127.0.0.1:copy"
  "scp -O (scp's own protocol)|timeout 30 scp -O ${ssh_options[*]} -P \$port $work/shared/Korvelin.txt \$user@127.0.0.1:copy"
  "sftp|echo ls | timeout 30 sftp -b - ${ssh_options[*]} -P \$port \$user@127.0.0.1"
  "su -c|timeout 30 script -qec \"su \$user -c true\" /dev/null"
  "su -l -c|timeout 30 script -qec \"su -l \$user --command=true\" /dev/null"
  "su, shell words|timeout 30 script -qec \"su \$user -- -c true\" /dev/null"
)

for shell in zsh fish; do
  if ! shell_path=$(command -v "$shell"); then
    echo "SKIP: no $shell"
    continue
  fi
  before=$failures
  for way in su ssh; do
    # (Names of up to 15 letters: the file keeps no more.)
    user="kvp-${shell:0:1}-$way-$(($$ % 100000))"
    users+=("$user")
    useradd -m -s "$shell_path" "$user"
    home=$(getent passwd "$user" | cut -d: -f6)
    : >"$home/.zshrc"  # no first-run menu of zsh
    mkdir -m 700 "$home/.ssh"
    cp "$work/client_key.pub" "$home/.ssh/authorized_keys"
    chown -R "$user:" "$home"

    for entry in "${non_interactive[@]}"; do
      what=${entry%%|*}
      output=$(eval "${entry#*|}" 2>&1) || fail "ended $?: $output"
      case $output in *"$news"*) fail "the news on the screen: $output" ;; esac
      expect_views "$user" 0
    done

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
    what="the program's rights"
    uid=$(id -u "$user")
    [ -s "$work/uids" ] || fail "the program never ran"
    if grep -qv "^$uid\$" "$work/uids"; then
      fail "ran as $(sort -u "$work/uids" | tr '\n' ' ')not only as $uid"
    fi
    [ "$(wc -l <"$work/log")" -eq 0 ] || fail "logged: $(cat "$work/log")"
  done

  # Out of reach, or no answer: the login goes on, one line in the log.
  user="kvp-${shell:0:1}-su-$(($$ % 100000))"
  what="unreachable directory"
  chmod 000 "$work/shared"
  by_su 2
  chmod 777 "$work/shared"
  case $screen in *"$news"*) fail "news from an unreachable directory" ;; esac
  [ "$(wc -l <"$work/log")" -eq 1 ] || fail "$(wc -l <"$work/log") lines logged, not 1: $(cat "$work/log")"
  grep -q "user $user: shared directory $work/shared not reachable" "$work/log" ||
    fail "the log line does not name the directory: $(cat "$work/log")"
  : >"$work/log"

  what="a program that never answers"
  hook_line "KORVELIN_PROGRAM=$work/bin/hung KORVELIN_WAIT=2"
  started=$SECONDS
  by_su 2
  took=$((SECONDS - started))
  hook_line
  [ "$took" -le 10 ] || fail "the login took $took s"
  [ "$(wc -l <"$work/log")" -eq 1 ] || fail "$(wc -l <"$work/log") lines logged, not 1: $(cat "$work/log")"
  grep -q "user $user: no answer within 2 s" "$work/log" || fail "logged: $(cat "$work/log")"
  : >"$work/log"
  pkill -u "$user" -x sleep 2>/dev/null || true

  [ "$failures" -ne "$before" ] ||
    echo "$shell: news on logins 1 and 2 by su -l and by ssh, none on 3; nothing counted" \
      "for ${#non_interactive[@]} non-interactive ways in; unreachable and hung logged once"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "All PAM logins behaved."
