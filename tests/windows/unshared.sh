#!/usr/bin/env bash
# A login while another Windows program holds Korvelin.usr open sharing
# nothing (under Wine, whose server keeps Windows' share modes):
#   unshared.sh LAUNCHER KORVELIN_EXE HOLDER_EXE
# Held 1.5 s, the login waits it out and counts; held longer than the 10 s
# a run tries again, it ends 32 with the file unchanged.
set -euo pipefail
launcher=$(realpath "$1") korvelin=$(realpath "$2") holder=$(realpath "$3")
dir=$(mktemp -d)
holding=''
trap '[ -z "$holding" ] || kill "$holding" 2>/dev/null; rm -rf "$dir"' EXIT
cd "$dir"
printf 'MaxViews = 5\r\n' >Korvelin.ini
"$launcher" "$korvelin" /r /q

# hold MS: the holder in the background, once it holds the file.
hold() {
  rm -f ready
  "$launcher" "$holder" Korvelin.usr "$1" ready &
  holding=$!
  for _ in $(seq 300); do [ -e ready ] && return; sleep 0.1; done
  echo "FAIL: the holder never held Korvelin.usr"
  exit 1
}

status=0
hold 1500
start=$SECONDS
code=0
"$launcher" "$korvelin" /q jsmith || code=$?
wait "$holding"
holding=''
count=$(od -An -tu1 -j16 -N1 Korvelin.usr | tr -d ' ')
if [ "$code" = 1 ] && [ "$count" = 1 ]; then
  echo "ok   held 1.5 s: the login waited $((SECONDS - start)) s, ended 1 and counted"
else
  echo "FAIL held 1.5 s: the login ended $code, the count is ${count:-none}"
  status=1
fi

before=$(od -An -tx1 Korvelin.usr)
hold 60000
start=$SECONDS
code=0
output=$("$launcher" "$korvelin" /q jsmith 2>&1) || code=$?
took=$((SECONDS - start))
kill "$holding" 2>/dev/null || true
wait "$holding" 2>/dev/null || true
holding=''
after=$(od -An -tx1 Korvelin.usr)
case $output in *"Runtime error 032: "*"Korvelin.usr"*) said=yes ;; *) said=no ;; esac
if [ "$code" = 32 ] && [ "$said" = yes ] && [ "$before" = "$after" ] && [ "$took" -ge 9 ] &&
  [ "$took" -le 30 ]; then
  echo "ok   held on: the login ended 32 after $took s, the file unchanged"
else
  echo "FAIL held on: the login ended $code after $took s (said: $output), file unchanged: $([ "$before" = "$after" ] && echo yes || echo no)"
  status=1
fi
exit "$status"
