#!/usr/bin/env bash
# The login snippet in real logins: a throwaway user logs in through su -l on
# a pseudo-terminal (script), with bash and with dash as the login shell, and
# /etc/profile runs the snippet from /etc/profile.d as at any login.
#
#   real-login.sh PROGRAM SNIPPET HELPER RUNNER   (as root; PROGRAM is the korvelin
#                         to use, HELPER the news helper, RUNNER pam-session)
#
# It runs in a mount namespace of its own, where a copy of /etc/profile.d
# with the snippet stands in for the machine's, so that no other login on the
# machine meets it; it adds users for the time of the test and removes them
# on every way out. Exit 77: skipped.
# Under ctest it runs only when KORVELIN_REAL_LOGIN=1 asks for it, so that
# ctest as root does not touch the machine's users unasked; CI calls it directly.
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 PROGRAM SNIPPET HELPER RUNNER" >&2
  exit 2
fi
if [ -n "${KORVELIN_UNDER_CTEST:-}" ] && [ "${KORVELIN_REAL_LOGIN:-}" != 1 ]; then
  echo "SKIP: set KORVELIN_REAL_LOGIN=1 to run the real-login test (it adds users)"
  exit 77
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: the real-login test adds users and needs root"
  exit 77
fi
for tool in useradd userdel su script timeout unshare; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is missing"
    exit 77
  fi
done
if [ "${KORVELIN_PROFILE_NAMESPACE:-}" != 1 ]; then
  if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "SKIP: no mount namespace to be had (unshare --mount)"
    exit 77
  fi
  exec unshare --mount --propagation private -- env KORVELIN_PROFILE_NAMESPACE=1 bash "$0" "$@"
fi

program=$(realpath "$1")
snippet=$(realpath "$2")
helper=$(realpath "$3")
runner=$(realpath "$4")
news="Korvelin news: the server moves on Friday $$"

work=$(mktemp -d /tmp/korvelin-login.XXXXXX)
users=()
cleanup() {
  set +e
  for user in "${users[@]}"; do
    pkill -KILL -u "$user" 2>/dev/null
    userdel -f -r "$user" >/dev/null 2>&1
  done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

# Everything the user's login reaches lies under $work, readable by anyone.
chmod 755 "$work"
mkdir "$work/bin" "$work/shared"
install -m 755 "$program" "$work/bin/korvelin"
install -m 755 "$helper" "$work/bin/news"
install -m 755 "$runner" "$work/bin/pam-session"
# Stands in for logger(1), so the test sees exactly what would be logged.
cat >"$work/bin/logger" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$work/log"
EOF
chmod 755 "$work/bin/logger"
(cd "$work/shared" && "$work/bin/korvelin" /R /Q)
printf '%s\n' "$news" >"$work/shared/Korvelin.txt"
chmod 777 "$work/shared"
chmod 666 "$work/shared/Korvelin.usr"

# This namespace's /etc/profile.d: the machine's, with the snippet.
cp -a /etc/profile.d "$work/profile.d"
install -m 644 "$snippet" "$work/profile.d/korvelin.sh"
mount --bind "$work/profile.d" /etc/profile.d

# The login takes the snippet's settings from the environment (su -w keeps
# them; a site would set them in /etc/environment).
export KORVELIN_DIR="$work/shared"
export KORVELIN_PROGRAM="$work/bin/korvelin"
export KORVELIN_LOGGER="$work/bin/logger"
export KORVELIN_HELPER="$work/bin/news"
export KORVELIN_RUNNER="$work/bin/pam-session"
whitelist=KORVELIN_DIR,KORVELIN_PROGRAM,KORVELIN_LOGGER,KORVELIN_HELPER,KORVELIN_RUNNER

failures=0
fail() {
  echo "FAIL ($shell, login $round): $*"
  failures=$((failures + 1))
}

# One login; the typed command proves that the shell got past its profile.
# Sets $screen (what the terminal showed) and $status (the session's status).
login() {
  : >"$work/log"
  chmod 666 "$work/log"
  set +e
  # shellcheck disable=SC2016 # expanded by the login shell, not here
  printf 'echo LOGIN_$((6*7)); exit 7\n' |
    timeout 30 script -qec "su -l -w $whitelist $user" /dev/null >"$work/screen"
  status=$?
  set -e
  screen=$(tr -d '\r' <"$work/screen")
  [ "$status" -eq 7 ] || fail "the session ended with $status, not 7"
  case $screen in *LOGIN_42*) ;; *) fail "the login never reached its shell: $screen" ;; esac
  case $screen in *Korvelin.ini* | *"Runtime error"*) fail "program messages on screen: $screen" ;; esac
}

logged() {
  wc -l <"$work/log"
}

for shell in bash dash; do
  if [ ! -x "/bin/$shell" ]; then
    echo "SKIP: no /bin/$shell"
    continue
  fi
  before=$failures
  user="kvlogin-$shell-$$"
  users+=("$user")
  useradd -m -s "/bin/$shell" "$user"

  for round in 1 2 3; do
    login
    if [ "$round" -le 2 ]; then
      case $screen in *"$news"*) ;; *) fail "no news on screen: $screen" ;; esac
    else
      case $screen in *"$news"*) fail "the news a third time" ;; esac
    fi
    [ "$(logged)" -eq 0 ] || fail "logged: $(cat "$work/log")"
  done

  round="unreachable"
  chmod 000 "$work/shared"
  login
  chmod 777 "$work/shared"
  case $screen in *"$news"*) fail "news from an unreachable directory" ;; esac
  [ "$(logged)" -eq 1 ] || fail "$(logged) lines logged, not 1: $(cat "$work/log")"
  grep -q "shared directory $work/shared not reachable" "$work/log" ||
    fail "the log line does not name the directory: $(cat "$work/log")"
  [ "$failures" -ne "$before" ] ||
    echo "$shell: news on logins 1 and 2, none on 3; unreachable directory logged once"

  userdel -f -r "$user" >/dev/null 2>&1
  unset 'users[-1]'
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "All real logins behaved."
