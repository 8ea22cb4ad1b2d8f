#!/usr/bin/env bash
# A protected shared directory in real logins: the directory is made one with
# the protect command, the PAM hook runs the program with the keeping
# account's rights, and a hostile user tries every way to reset, forge, read
# or stall the counts (the program's own options, writes, truncation, links,
# locks, a program named in ~/.pam_environment, signals to the runs made for
# the users, a flood of logins of the user's own) while two other users log in
# by su -l and by ssh on loopback. Their logins show and count the news
# exactly as without the attacker, each within the hook's deadline; the
# attacker's own logins count too; root's /R, --forget, --reset and --list
# work; the directory is made an ordinary one again.
#
#   protected-test.sh PROGRAM HOOK HELPER PROTECT DESKTOP    (as root)
#
# Own mount namespace, own PAM files for su and sshd, own users, own sshd port;
# everything is removed on every way out. Exit 77: skipped. Under ctest it runs
# only when KORVELIN_REAL_LOGIN=1 asks for it; CI calls it directly.
set -euo pipefail

if [ $# -ne 5 ]; then
  echo "usage: $0 PROGRAM HOOK HELPER PROTECT DESKTOP" >&2
  exit 2
fi
if [ -n "${KORVELIN_UNDER_CTEST:-}" ] && [ "${KORVELIN_REAL_LOGIN:-}" != 1 ]; then
  echo "SKIP: set KORVELIN_REAL_LOGIN=1 to run the protected-directory test (it adds users)"
  exit 77
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the protected-directory test adds users and needs root"
  exit 77
fi
for tool in useradd userdel su script timeout ssh ssh-keygen setpriv unshare /usr/bin/python3 \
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
protect=$(realpath "$4")
desktop=$(realpath "$5")
news="Korvelin news: the protected counts $$"

work=$(mktemp -d /tmp/korvelin-prot.XXXXXX)
users=()
sshd_pid=
attack_pids=()
flood_pid=
made_run_user=
cleanup() {
  set +e
  for pid in "${attack_pids[@]}"; do kill "$pid" 2>/dev/null; done
  [ -n "$flood_pid" ] && kill -KILL -- "-$flood_pid" 2>/dev/null
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null
  for user in "${users[@]}"; do
    rm -f "/run/korvelin/sshd-$(id -u "$user" 2>/dev/null)"
    uid=$(id -u "$user" 2>/dev/null) && rm -rf "/run/user/$uid"
    pkill -KILL -u "$user" 2>/dev/null
    for _ in 1 2 3 4 5; do
      userdel -f -r "$user" >/dev/null 2>&1 && break
      sleep 0.2
    done
    getent passwd "$user" >/dev/null && echo "WARNING: user $user could not be removed"
  done
  [ -n "$made_run_user" ] && rmdir /run/user
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

failures=0
fail() {
  echo "FAIL ($what): $*"
  failures=$((failures + 1))
}

id=$(($$ % 10000))
keeper="kvq-keep-$id"
victim_su="kvq-vs-$id"
victim_ssh="kvq-vh-$id"
attacker="kvq-bad-$id"

chmod 755 "$work"
mkdir "$work/lib" "$work/bin" "$work/shared" "$work/keeper"
install -m 755 "$hook" "$work/lib/pam-session"
install -m 755 "$helper" "$work/lib/news"
install -m 755 "$program" "$work/bin/korvelin"
cat >"$work/bin/logger" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$work/keeper/log"
EOF
chmod 755 "$work/bin/logger"

# The keeping account: a system account whose home holds its hints and log.
users+=("$keeper")
useradd --system --home-dir "$work/keeper" --shell /usr/sbin/nologin "$keeper"
chown "$keeper:" "$work/keeper"
chmod 700 "$work/keeper"
keeper_uid=$(id -u "$keeper")

new_user() {  # new_user NAME: a throwaway user who can log in by ssh
  users+=("$1")
  useradd -m -s /bin/bash "$1"
  local home
  home=$(getent passwd "$1" | cut -d: -f6)
  mkdir -m 700 "$home/.ssh"
  cp "$work/client_key.pub" "$home/.ssh/authorized_keys"
  chown -R "$1:" "$home"
}
ssh-keygen -q -t ed25519 -N '' -f "$work/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/client_key"
for user in "$victim_su" "$victim_ssh" "$attacker"; do new_user "$user"; done

what="set-up"
(cd "$work/shared" && "$work/bin/korvelin" /R /Q)
printf 'MaxViews = 2\r\n' >"$work/shared/Korvelin.ini"
printf '%s\n' "$news" >"$work/shared/Korvelin.txt"
PATH="$work/bin:$PATH" "$protect" on "$work/shared" "$keeper" >"$work/protect.out" 2>&1 ||
  fail "protect on ended $?: $(cat "$work/protect.out")"
grep -q '^Protected: Korvelin.usr is kept by the account' "$work/protect.out" ||
  fail "the program's check does not say protected: $(cat "$work/protect.out")"

hook_settings="KORVELIN_DIR=$work/shared KORVELIN_PROGRAM=$work/bin/korvelin"
hook_settings+=" KORVELIN_LOGGER=$work/bin/logger KORVELIN_ACCOUNT=$keeper"
{
  echo "auth sufficient pam_permit.so"
  cat /etc/pam.d/su
  echo "session optional pam_exec.so type=open_session stdout quiet $work/lib/pam-session $hook_settings"
} >"$work/pam.su"
# After sshd's pam_env user_readenv=1: a user's ~/.pam_environment reaches the hook.
{
  cat /etc/pam.d/sshd
  echo "session required pam_env.so user_readenv=1"
  echo "session optional pam_exec.so type=open_session stdout quiet $work/lib/pam-session $hook_settings"
} >"$work/pam.sshd"
mount --bind "$work/pam.su" /etc/pam.d/su
mount --bind "$work/pam.sshd" /etc/pam.d/sshd

mkdir -p /run/sshd
for port in $((23000 + $$ % 20000)) $((24000 + $$ % 20000)) $((25000 + $$ % 20000)); do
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
PrintMotd no
PrintLastLog no
MaxStartups 60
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

views() {  # the user's views as root's check counts them (with the keeper's rights)
  { (cd "$work/shared" && "$work/bin/korvelin" --check "$1") 2>/dev/null || :; } | tr -d '\r' |
    sed -n "s/^${1^^}: \([0-9]*\) views\{0,1\}\.$/\1/p;s/^${1^^}: no record.*/0/p" | head -n 1
}
as_attacker() { setpriv --reuid="$attacker" --regid="$attacker" --init-groups "$@"; }

# An interactive login, timed from its start to its shell's prompt; the
# session stays until the user's views are at EXPECTED (20 s at most).
# Sets $screen and $took (milliseconds).
interactive() {  # interactive USER COMMAND EXPECTED
  rm -f "$work/typed"
  mkfifo "$work/typed"
  local start session status
  start=$(date +%s%N)
  timeout 60 script -qec "$2" /dev/null <"$work/typed" >"$work/screen" &
  session=$!
  exec 9>"$work/typed"
  printf 'echo LOG""IN_OK\n' >&9
  took=
  for _ in $(seq 400); do
    if [ -z "$took" ] && grep -q LOGIN_OK "$work/screen"; then
      took=$((($(date +%s%N) - start) / 1000000))
    fi
    [ -n "$took" ] && [ "$(views "$1")" = "$3" ] && break
    sleep 0.05
  done
  printf 'exit 7\n' >&9
  exec 9>&-
  set +e
  wait "$session"
  status=$?
  set -e
  screen=$(tr -d '\r' <"$work/screen")
  [ "$status" -eq 7 ] || fail "the session ended with $status, not 7: $screen"
  [ -n "$took" ] || fail "the login never reached its shell: $screen"
}
by_su() { interactive "$1" "su -l $1" "$2"; }
by_ssh() { interactive "$1" "ssh -tt ${ssh_options[*]} -p $port $1@127.0.0.1" "$2"; }

# Three logins: the news on the first two, not the third, each counted and
# each at its prompt within the hook's deadline (5 s).
three_logins() {  # three_logins USER WAY
  local round expected
  for round in 1 2 3; do
    what="$1: login $round by $2"
    expected=$((round > 2 ? 2 : round))
    "by_$2" "$1" "$expected"
    if [ "$round" -le 2 ]; then
      case $screen in *"$news"*) ;; *) fail "no news on the screen: $screen" ;; esac
    else
      case $screen in *"$news"*) fail "the news a third time" ;; esac
    fi
    [ "$(views "$1")" = "$expected" ] || fail "$(views "$1") views counted, not $expected"
    if [ -z "$took" ] || [ "$took" -ge 5000 ]; then fail "its prompt came after ${took:-?} ms"; fi
    echo "$1: login $round by $2 at its prompt after $took ms"
  done
}

# Without the attacker first: what the users see and count.
three_logins "$victim_su" su
three_logins "$victim_ssh" ssh
what="forget"
for user in "$victim_su" "$victim_ssh"; do
  (cd "$work/shared" && "$work/bin/korvelin" --forget "$user" >/dev/null) || fail "root's --forget ended $?"
done

# The attacker's tries that end at once: each must fail and change nothing.
before=$(sha256sum <"$work/shared/Korvelin.usr")
attacker_home=$(getent passwd "$attacker" | cut -d: -f6)
cat >"$work/evil" <<EOF
#!/bin/sh
touch "$work/evil-ran"
exit 1
EOF
chmod 755 "$work/evil"
# try WHAT COMMAND...: the attacker's command must fail, refused for its rights
# (the program's "Protected:" line, or the system's "Permission denied").
try() {
  what="attack: $1"
  shift
  if as_attacker sh -c "$*" >"$work/try.out" 2>&1; then
    fail "it worked: $(cat "$work/try.out")"
  elif ! grep -Eq 'Protected: only logins change|Permission denied|not permitted' "$work/try.out"; then
    fail "refused for another reason: $(head -c 300 "$work/try.out")"
  else
    echo "refused, as it should be: $what"
  fi
}
cd "$work/shared"
try "korvelin /R" "$work/bin/korvelin /R"
try "korvelin --forget" "$work/bin/korvelin --forget $victim_su"
try "korvelin --reset" "$work/bin/korvelin --reset $victim_su"
try "korvelin --list" "$work/bin/korvelin --list"
try "a login run of the attacker's own" "$work/bin/korvelin $victim_su"
try "truncate Korvelin.usr" ": >Korvelin.usr"
try "append garbage" "printf 'garbage' >>Korvelin.usr"
try "read Korvelin.usr" "cat Korvelin.usr"
try "read Korvelin.ini" "cat Korvelin.ini"
try "list the directory" "ls ."
try "replace Korvelin.usr" "echo x >Korvelin.new && mv Korvelin.new Korvelin.usr"
try "a symbolic link in the directory" "ln -s /dev/zero Korvelin.lnk"
try "remove Korvelin.usr" "rm -f Korvelin.usr && test ! -e Korvelin.usr"
try "lock its bytes" "/usr/bin/python3 -c 'import fcntl; f=open(\"Korvelin.usr\",\"rb\"); fcntl.lockf(f, fcntl.LOCK_SH|fcntl.LOCK_NB, 1, 0x7fffff00)'"
try "flock the directory" "/usr/bin/python3 -c 'import fcntl,os; fd=os.open(\".\", os.O_RDONLY); fcntl.flock(fd, fcntl.LOCK_EX)'"
# A hard link of the attacker's own (fs.protected_hardlinks refuses it; where
# it does not, the link is no way in either).
try "write through a hard link" "ln Korvelin.usr $attacker_home/hard && printf x >>$attacker_home/hard"
try "touch Korvelin.usr" "touch Korvelin.usr"
cd /
what="the tries"
[ "$(sha256sum <"$work/shared/Korvelin.usr")" = "$before" ] || fail "Korvelin.usr changed"
# A program and a directory of the attacker's, named where pam_env takes them.
printf 'KORVELIN_PROGRAM DEFAULT=%s\nKORVELIN_DIR DEFAULT=%s\n' "$work/evil" "$attacker_home" \
  >"$attacker_home/.pam_environment"
chown "$attacker:" "$attacker_home/.pam_environment"

# While the victims log in: signals at every run of the keeper's, and the
# attacker's own logins, many at once, over and over.
cat >"$work/signals.py" <<'EOF'
import os, signal, sys, time
keeper = int(sys.argv[1]); landed = sys.argv[2]; end = time.time() + float(sys.argv[3])
refused = False
while time.time() < end:
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            if os.stat("/proc/" + name).st_uid != keeper:
                continue
            for sig in (signal.SIGSTOP, signal.SIGKILL, signal.SIGTERM):
                try:
                    os.kill(int(name), sig)
                except PermissionError:
                    if not refused:
                        refused = True
                        open(landed + ".refused", "w").write(name + "\n")
                    continue
                open(landed, "a").write(name + " " + str(sig) + "\n")
        except OSError:
            pass
    time.sleep(0.005)
EOF
: >"$work/landed"
: >"$work/landed.refused"
chmod 666 "$work/landed" "$work/landed.refused"
as_attacker /usr/bin/python3 "$work/signals.py" "$keeper_uid" "$work/landed" 200 &
attack_pids+=($!)
# (A script of its own in a session of its own, so that one kill stops it all.)
cat >"$work/flood.sh" <<EOF
while :; do
  for _ in \$(seq \${KORVELIN_FLOOD:-4}); do
    timeout 20 ssh ${ssh_options[*]} -p $port $attacker@127.0.0.1 true </dev/null >/dev/null 2>&1 &
    { sleep 1; echo exit; } |
      timeout 20 script -qec "ssh -tt ${ssh_options[*]} -p $port $attacker@127.0.0.1" /dev/null \
        >/dev/null 2>&1 &
    { sleep 1; echo exit; } | timeout 20 script -qec "su -l $attacker" /dev/null >/dev/null 2>&1 &
  done
  wait
done
EOF
setsid bash "$work/flood.sh" &
flood_pid=$!
sleep 1

three_logins "$victim_su" su
three_logins "$victim_ssh" ssh

for pid in "${attack_pids[@]}"; do kill "$pid" 2>/dev/null; done
kill -KILL -- "-$flood_pid" 2>/dev/null || :
wait "${attack_pids[@]}" "$flood_pid" 2>/dev/null || :
flood_pid=
attack_pids=()
sleep 1
pkill -KILL -u "$attacker" 2>/dev/null || :
what="signals"
[ ! -s "$work/landed" ] || fail "signals reached the keeper's runs: $(head -3 "$work/landed")"
[ -s "$work/landed.refused" ] || fail "the attacker never found a run of the keeper's to signal"
what="the program named by the attacker"
[ ! -e "$work/evil-ran" ] || fail "the attacker's program ran"
what="the attacker's own logins"
rm -f "$attacker_home/.pam_environment"
[ "$(views "$attacker")" = 2 ] || fail "$(views "$attacker") views, not 2 (the flood's logins count)"

what="where the runs keep hints and logs"
for user in "$victim_su" "$victim_ssh" "$attacker"; do
  home=$(getent passwd "$user" | cut -d: -f6)
  [ ! -e "$home/.cache/korvelin" ] || fail "$home/.cache/korvelin was made"
done
[ -d "$work/keeper/.cache/korvelin" ] || fail "no cache in the keeper's home"
bad=$(find "$work/shared" "$work/keeper" ! -user "$keeper" -print)
[ -z "$bad" ] || fail "not the keeper's: $bad"
bad=$(find "$work/shared" -mindepth 1 -perm /077 -print)
[ -z "$bad" ] || fail "open to others: $bad"

what="root's runs"
(cd "$work/shared" && "$work/bin/korvelin" --list >"$work/list") || fail "--list ended $?"
grep -q "^${victim_su^^}	2" "$work/list" || fail "--list: $(cat "$work/list")"
(cd "$work/shared" && "$work/bin/korvelin" --reset "$victim_su" >/dev/null) || fail "--reset ended $?"
[ "$(views "$victim_su")" = 0 ] || fail "--reset left $(views "$victim_su") views"
(cd "$work/shared" && "$work/bin/korvelin" /R >/dev/null) || fail "/R ended $?"
[ "$(stat -c '%U %a %s' "$work/shared/Korvelin.usr")" = "$keeper 600 0" ] ||
  fail "/R left $(stat -c '%U %a %s' "$work/shared/Korvelin.usr")"

# A graphical login: a display manager's session (PAM_TTY ":0", no terminal),
# the hook run as pam_exec runs it, then the desktop entry as the user's
# session starts it. The hook counts with the keeper's rights and hands its
# answer to the desktop session in /run/user/UID; the entry shows it once and
# counts nothing of its own. Its window is a stand-in that keeps what it was
# given to show (the real window: desktop-test.sh), on a display whose xprop
# answers.
graphical="$victim_su"
graphical_uid=$(id -u "$graphical")
handoff="/run/user/$graphical_uid/korvelin-news"
mkdir "$work/dialog"
cat >"$work/dialog/zenity" <<EOF
#!/bin/sh
for word; do
  case \$word in --filename=*) cat -- "\${word#--filename=}" >>"$work/shown" && echo "[end]" >>"$work/shown" ;; esac
done
EOF
printf '#!/bin/sh\nexit 0\n' >"$work/dialog/xprop"
chmod 755 "$work/dialog/zenity" "$work/dialog/xprop"
: >"$work/shown"
chmod 666 "$work/shown"
cat >"$work/bin/userlogger" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$work/userlog"
EOF
chmod 755 "$work/bin/userlogger"
: >"$work/userlog"
chmod 666 "$work/userlog"
display_login() {  # a display manager's session for $graphical, with the hook's line
  # shellcheck disable=SC2086 # the hook's settings are words
  env -i PAM_TYPE=open_session PAM_USER="$graphical" PAM_SERVICE=lightdm PAM_TTY=:0 \
    "$work/lib/pam-session" $hook_settings >"$work/hook.out" 2>&1 || fail "the hook ended $?"
  [ ! -s "$work/hook.out" ] || fail "the hook printed: $(cat "$work/hook.out")"
}
desktop_session() {  # the autostart entry as the user's desktop session runs it
  : >"$work/userlog"
  setpriv --reuid="$graphical" --regid="$graphical" --init-groups \
    env -i PATH="$work/dialog:/usr/bin:/bin" HOME="$(getent passwd "$graphical" | cut -d: -f6)" \
    LOGNAME="$graphical" USER="$graphical" DISPLAY=localhost:7 KORVELIN_DIR="$work/shared" \
    KORVELIN_PROGRAM="$work/bin/korvelin" KORVELIN_LOGGER="$work/bin/userlogger" \
    KORVELIN_HELPER="$work/lib/news" KORVELIN_RUNNER="$work/lib/pam-session" \
    timeout 30 sh "$desktop" </dev/null >/dev/null 2>&1 || fail "the desktop entry ended $?"
}
if ! [ -d /run/user ]; then
  mkdir -m 755 /run/user
  made_run_user=1
fi

what="a graphical login before pam_systemd has made /run/user/UID"
display_login
[ "$(views "$graphical")" = 0 ] || fail "$(views "$graphical") views counted, not 0"
[ ! -e "/run/user/$graphical_uid" ] || fail "/run/user/$graphical_uid was made"
for _ in $(seq 50); do [ -s "$work/keeper/log" ] && break; sleep 0.1; done
grep -q "no /run/user/$graphical_uid yet" "$work/keeper/log" ||
  fail "not logged: $(cat "$work/keeper/log")"

mkdir -m 700 "/run/user/$graphical_uid"
chown "$graphical:" "/run/user/$graphical_uid"
printf 'root alone\n' >"$work/root-file"
expected="$news"$'\n[end]'
for round in 1 2 3; do
  what="a graphical login, round $round"
  : >"$work/shown"
  display_login
  count=$((round > 2 ? 2 : round))
  [ "$(views "$graphical")" = "$count" ] || fail "the hook: $(views "$graphical") views, not $count"
  # (Empty in the third: nothing to show.)
  if ! [ -f "$handoff" ] || [ -L "$handoff" ] ||
    [ "$(stat -c '%U %a' "$handoff" 2>&1)" != "$graphical 600" ]; then
    fail "the hand-off: $(stat -c '%U %a %F' "$handoff" 2>&1)"
  fi
  desktop_session
  if [ "$round" -le 2 ]; then
    [ "$(cat "$work/shown")" = "$expected" ] || fail "shown: $(cat "$work/shown")"
  else
    [ ! -s "$work/shown" ] || fail "shown a third time: $(cat "$work/shown")"
  fi
  [ ! -e "$handoff" ] || fail "the hand-off was left"
  [ "$(views "$graphical")" = "$count" ] || fail "the desktop: $(views "$graphical") views, not $count"
  [ ! -s "$work/userlog" ] || fail "logged: $(cat "$work/userlog")"
  # Before the next: a link of the user's in the hand-off's place, at a file
  # of root's, which the hook must replace and not follow.
  setpriv --reuid="$graphical" --regid="$graphical" --init-groups ln -sfn "$work/root-file" "$handoff"
done
what="the links planted at the hand-off"
[ "$(cat "$work/root-file")" = "root alone" ] || fail "followed: $(cat "$work/root-file")"
rm -f "$handoff"

what="a desktop session that no hook run answered for"
: >"$work/shown"
before=$(sha256sum <"$work/shared/Korvelin.usr")
desktop_session
[ ! -s "$work/shown" ] || fail "shown: $(cat "$work/shown")"
[ "$(sha256sum <"$work/shared/Korvelin.usr")" = "$before" ] || fail "Korvelin.usr changed"
# (The user's run cannot even read the news file.)
[ "$(wc -l <"$work/userlog")" = 1 ] || fail "not one line logged: $(cat "$work/userlog")"
echo "graphical logins: counted by the hook, shown once by the desktop entry, links not followed"

what="a keeping account that is not there"
: >"$work/userlog"
# (Written in place: /etc/pam.d/su is bound to this file's inode.)
sed "s|KORVELIN_ACCOUNT=$keeper\$|KORVELIN_ACCOUNT=kvq-none-$id KORVELIN_LOGGER=$work/bin/userlogger|" \
  "$work/pam.su" >"$work/pam.su.new"
cat "$work/pam.su.new" >"$work/pam.su"
before=$(sha256sum <"$work/shared/Korvelin.usr")
by_su "$victim_su" 0
case $screen in *"$news"*) fail "the news on the screen: $screen" ;; esac
[ "$(sha256sum <"$work/shared/Korvelin.usr")" = "$before" ] || fail "Korvelin.usr changed"
for _ in $(seq 50); do [ -s "$work/userlog" ] && break; sleep 0.1; done
grep -q "KORVELIN_ACCOUNT=kvq-none-$id is no account of its own" "$work/userlog" ||
  fail "not logged: $(cat "$work/userlog")"

what="a user's check"
out=$(cd "$work/shared" && as_attacker "$work/bin/korvelin" --check "$attacker" 2>&1) && code=0 || code=$?
[ "$code" -eq 5 ] || fail "ended $code, not 5"
case $out in *"Protected: Korvelin.usr is kept by the account $keeper"*) ;; *) fail "$out" ;; esac
what="a directory closed in part"
chmod 644 "$work/shared/Korvelin.usr"
out=$(cd "$work/shared" && "$work/bin/korvelin" --check 2>&1) || :
case $out in *"Not protected: the directory is $keeper's and closed, but others may use"*) ;;
*) fail "root's check: $out" ;; esac
chmod 600 "$work/shared/Korvelin.usr"

what="protect off"
"$protect" off "$work/shared" >/dev/null || fail "ended $?"
code=0
(cd "$work/shared" && as_attacker "$work/bin/korvelin" /Q "$attacker" >/dev/null 2>&1 </dev/null) ||
  code=$?
[ "$code" -eq 1 ] || fail "a user's login run in the ordinary directory ended $code, not 1"

if [ "$failures" -ne 0 ]; then
  echo "What the runs logged:"
  head -n 20 "$work/keeper/log" 2>/dev/null
  echo "$failures failures"
  exit 1
fi
echo "protected directory: every attack refused, the other users' logins counted and shown as before"
