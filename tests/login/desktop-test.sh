#!/usr/bin/env bash
# The news at graphical logins: the autostart entry, run as a desktop session
# runs it (dex, from an XDG autostart directory), on an X server of its own
# (Xvfb, on a free display). What the window says (read back through the clipboard), that it
# closes, what is counted in Korvelin.usr, and what is logged.
#
#   desktop-test.sh PROGRAM HELPER DESKTOP_SCRIPT DESKTOP_ENTRY RUNNER
#
# Exit 77: skipped (Xvfb, dex, xdotool, xclip, xprop, zenity or xmessage not
# installed).
set -euo pipefail

if [ $# -ne 5 ]; then
  echo "usage: $0 PROGRAM HELPER DESKTOP_SCRIPT DESKTOP_ENTRY RUNNER" >&2
  exit 2
fi
for tool in Xvfb dex xdotool xclip xprop zenity xmessage; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done
program=$(realpath "$1")
helper=$(realpath "$2")
script=$(realpath "$3")
entry=$(realpath "$4")
runner=$(realpath "$5")
title='^Korvelin news$'

work=$(mktemp -d)
xvfb=
mute=
cleanup() {
  # What a login left running (its dialog included) goes with the X server.
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  [ -z "$mute" ] || kill "$mute" 2>/dev/null || :
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -m 700 "$work/runtime"
mkdir "$work/bin" "$work/home" "$work/shared" "$work/config" "$work/xdg" "$work/xdg/autostart"

failures=0
fail() {
  printf 'FAIL (%s): %s\n' "$case" "$1"
  failures=$((failures + 1))
}
check() {  # check WHAT EXPECTED ACTUAL
  [ "$2" = "$3" ] || fail "$(printf '%s\n  expected: %q\n  got:      %q' "$1" "$2" "$3")"
}

# Its own X server on a display it picks free (so that suites running side by
# side never share one); -noreset, so that it stays as it is between logins.
Xvfb -screen 0 1024x768x24 -nolisten tcp -noreset -displayfd 9 9>"$work/ready" \
  >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/ready" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
if ! [ -s "$work/ready" ] || ! kill -0 "$xvfb" 2>/dev/null; then
  echo "FAIL: Xvfb did not start"
  cat "$work/xvfb.log"
  exit 1
fi
DISPLAY=:$(head -n 1 "$work/ready")
export DISPLAY

# The shared directory: two views each, and news files in UTF-8 and in CP437.
(cd "$work/shared" && "$program" /R /Q)
printf 'MaxViews = 2\r\n' >"$work/shared/Korvelin.ini"
news=$'The file server moves on Friday: save your work by 17:00.\nRoom 12 stays closed.\n'
printf '%s' "$news" >"$work/shared/Korvelin.txt"
printf 'Gr\xc3\xbc\xc3\x9fe aus Raum 12 \xe2\x80\x94 <b>Tee</b> & \xc2\xbd Kuchen\r\n' >"$work/shared/utf8.txt"
printf 'Caf\x82 \xc4\xc4\xc4 \x9c5, 20\xf8C\r\n\x1a' >"$work/shared/cp437.txt"
printf '\xef\xbb\xbfCaf\xc3\xa9 \xe2\x94\x80\n' >"$work/shared/bom.txt"
printf 'Gr\xc3\xbc\xc3\x9fe, caf\xc3\xa9 \xc3\xa0 2 \xc2\xa3\n' >"$work/shared/latin1.txt"

# Stands in for logger(1): records its arguments, the tag included.
cat >"$work/bin/logger" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$work/log"
EOF
# Stands in for a program stuck on a hung shared directory.
cat >"$work/bin/hang" <<EOF
#!/bin/sh
echo \$\$ >"$work/hang.pid"
exec sleep 300
EOF
chmod 755 "$work/bin/logger" "$work/bin/hang"

# PATHs that lack some dialog programs: everything else in /usr/bin.
for dir in no-dialog xmessage-only; do
  mkdir "$work/$dir"
  for file in /usr/bin/*; do
    case $dir:${file##*/} in
    *:zenity | *:kdialog | no-dialog:xmessage) ;;
    *) ln -s "$file" "$work/$dir/" ;;
    esac
  done
done

# The entry as installed, with Exec (and TryExec) at the script under test.
sed -e "s|^Exec=.*|Exec=$script|" -e "s|^TryExec=.*|TryExec=$script|" "$entry" \
  >"$work/xdg/autostart/korvelin-news.desktop"

# session [-u NAME]... USER [NAME=VALUE]...: the autostart of one graphical
# login. dex starts the entries and returns, as a session does; what it
# started carries $marker in its environment, so that its end can be seen.
logins=0
session() {
  local drop=() code=0
  while [ "$1" = -u ]; do
    drop+=(-u "$2")
    shift 2
  done
  local user=$1
  shift
  : >"$work/log"
  logins=$((logins + 1))
  marker="KORVELIN_TEST_LOGIN=$work/$logins"
  env -i PATH=/usr/bin:/bin HOME="$work/home" LOGNAME="$user" USER="$user" LANG=C.UTF-8 \
    DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$work/runtime" XDG_CURRENT_DESKTOP=GNOME NO_AT_BRIDGE=1 \
    XDG_CONFIG_HOME="$work/config" XDG_CONFIG_DIRS="$work/xdg" "$marker" \
    KORVELIN_HELPER="$helper" KORVELIN_RUNNER="$runner" KORVELIN_DIR="$work/shared" KORVELIN_PROGRAM="$program" \
    KORVELIN_LOGGER="$work/bin/logger" "$@" \
    env "${drop[@]}" timeout 20 dex --autostart --environment GNOME >"$work/dex.out" 2>&1 || code=$?
  [ "$code" = 0 ] || fail "dex ended with $code: $(cat "$work/dex.out")"
}

# The processes of this login that are still there (zombies have no environment).
# (grep says 2 for a process that ended while it read.)
running() {
  { grep -lsxzF -e "$marker" /proc/[0-9]*/environ || :; } | cut -d/ -f3
}

# Waits up to 60 s for the login's processes to end, then that no news
# window is left.
session_ends() {
  local left
  for _ in $(seq 600); do
    left=$(running)
    [ -n "$left" ] || break
    sleep 0.1
  done
  if [ -n "$left" ]; then
    fail "still running after 60 s: $(ps -o pid=,args= -p "$(printf '%s' "$left" | tr '\n' ,)")"
    # shellcheck disable=SC2086 # process ids
    kill $left 2>/dev/null || :
  fi
  for _ in $(seq 100); do
    xdotool search --name "$title" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  fail "a news window is left after the script ended"
}

# The text of the window: all of it selected and copied, then read from the
# CLIPBOARD (zenity) or the PRIMARY selection (xmessage). Copied again until
# it says EXPECTED or 15 s have passed (the window may not have its text
# yet); in $text, trailing newlines and all.
window_text() {  # window_text WINDOW DIALOG EXPECTED
  text=
  for _ in $(seq 30); do
    if [ "$2" = zenity ]; then
      xdotool windowfocus --sync "$1" key ctrl+a ctrl+c
      text=$(timeout 5 xclip -o -selection clipboard 2>/dev/null && echo .) || text=
    else
      # Five clicks select all of the message.
      xdotool windowfocus --sync "$1" mousemove --window "$1" 20 12 click --repeat 5 --delay 40 1
      text=$(timeout 5 xclip -o -selection primary 2>/dev/null && echo .) || text=
    fi
    text=${text%.}
    [ "$text" = "$3" ] && break
    sleep 0.5
  done
}

# shown DIALOG TEXT USER [NAME=VALUE]...: a login that shows TEXT in a window
# of DIALOG; closed with Return (the Close button is the default).
shown() {
  local dialog=$1 expected=$2 window before
  shift 2
  before=$(cksum <"$work/shared/Korvelin.usr")
  session "$@"
  if ! window=$(timeout 20 xdotool search --sync --onlyvisible --name "$title" 2>/dev/null | head -n 1) ||
    [ -z "$window" ]; then
    fail "no news window within 20 s"
  else
    window_text "$window" "$dialog" "$expected"
    check "the window's text" "$expected" "$text"
    check "a window of $dialog" "$dialog" \
      "$(xprop -id "$window" WM_CLASS 2>/dev/null | sed -n 's/.*= "\([^"]*\)".*/\1/p')"
    xdotool windowfocus --sync "$window" key Return
  fi
  session_ends
  check "nothing logged" "" "$(cat "$work/log")"
  [ "$before" != "$(cksum <"$work/shared/Korvelin.usr")" ] || fail "the view was not counted"
}

# not_shown COUNTED LOGGED USER [NAME=VALUE]...: a login whose script ends by
# itself with no window, counts a view or not (COUNTED: yes, no) and logs
# LOGGED (nothing: "").
not_shown() {
  local counted=$1 logged=$2 before
  shift 2
  before=$(cksum <"$work/shared/Korvelin.usr")
  session "$@"
  # Until the script has ended, by itself (60 s at most).
  for _ in $(seq 600); do
    [ -n "$(running)" ] || break
    if xdotool search --onlyvisible --name "$title" >/dev/null 2>&1; then
      fail "a news window"
      xdotool search --name "$title" windowkill >/dev/null 2>&1 || :
      break
    fi
    sleep 0.1
  done
  session_ends
  check "what is logged" "$logged" "$(cat "$work/log")"
  if [ "$counted" = no ]; then
    check "nothing counted" "$before" "$(cksum <"$work/shared/Korvelin.usr")"
  elif [ "$before" = "$(cksum <"$work/shared/Korvelin.usr")" ]; then
    fail "the view was not counted"
  fi
}

if command -v desktop-file-validate >/dev/null 2>&1; then
  case="the entry"
  check "desktop-file-validate says nothing" "" "$(desktop-file-validate "$entry" 2>&1)"
else
  echo "note: desktop-file-validate is not installed: the entry is not validated"
fi

case="the first two logins"
shown zenity "$news" ann
shown zenity "$news" ann
case="a third login"
not_shown no "" ann

# The text of the news file: UTF-8 as it is, anything else as code page 437;
# CRs and the DOS end-of-file mark dropped.
while IFS="|" read -r case file says; do
  # shellcheck disable=SC2059 # the text's escapes are the point
  printf -v says "$says"
  shown zenity "$says" "user-$file" KORVELIN_NEWS="$file"
done <<'EOF'
a news file in UTF-8, with CR LF and markup|utf8.txt|Grüße aus Raum 12 — <b>Tee</b> & ½ Kuchen\n
a news file in code page 437|cp437.txt|Café ─── £5, 20°C\n
a news file in UTF-8 with a byte-order mark|bom.txt|Café ─\n
EOF

# No zenity or kdialog: xmessage, with its text in Latin-1.
case="xmessage"
shown xmessage $'Grüße, café à 2 £\n' xm KORVELIN_NEWS=latin1.txt PATH="$work/xmessage-only"

# An X server on TCP that takes the connection and never says a word.
mute_display=$((50000 + $$ % 1000))
python3 -c 'import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(8)
held = []
while True:
    held.append(s.accept()[0])' "$((6000 + mute_display))" &
mute=$!

# Nowhere to show the news: nothing asked, counted or shown; one line logged.
while IFS='|' read -r case user logged setting; do
  # shellcheck disable=SC2086 # the settings are words
  not_shown no "--socket-errors=on -p $logged" $setting
done <<EOF
no DISPLAY|bob|user.warning -t korvelin user bob: no display to show the news on (neither DISPLAY nor WAYLAND_DISPLAY is set): no news at this login|-u DISPLAY bob
a DISPLAY without its X server|cid|user.warning -t korvelin user cid: display :9191 not reachable: no news at this login|cid DISPLAY=:9191
no dialog program|dan|user.warning -t korvelin user dan: no dialog program (zenity, kdialog or xmessage) to show the news with: no news at this login|dan PATH=$work/no-dialog
a hung shared directory|eve|user.err -t korvelin user eve: no answer within 1 s (shared directory $work/shared hung?): no news at this login|eve KORVELIN_PROGRAM=$work/bin/hang KORVELIN_WAIT=1
a display over the network that cannot be opened|fay|user.warning -t korvelin user fay: display localhost:9191 does not answer: no news at this login|fay DISPLAY=localhost:9191
a display that accepts and never answers|gil|user.warning -t korvelin user gil: display 127.0.0.1:$mute_display does not answer: no news at this login|gil DISPLAY=127.0.0.1:$mute_display
EOF
kill "$mute" 2>/dev/null || :

# Neither LOGNAME nor USER: no one is asked for, and nothing is logged.
case="neither LOGNAME nor USER"
not_shown no "" -u LOGNAME -u USER hal

# The hung run was stopped, not left behind.
case="a hung shared directory"
if ! [ -s "$work/hang.pid" ]; then
  fail "the program was not run"
else
  hung=$(cat "$work/hang.pid")
  for _ in $(seq 100); do
    state=$(sed 's/.*) //' "/proc/$hung/stat" 2>/dev/null | cut -d' ' -f1) || state=
    case $state in '' | Z) break ;; esac
    sleep 0.1
  done
  case $state in '' | Z) ;; *) fail "the program's run was left running" ;; esac
fi

# Those users were never counted: they still get the news.
case="after the logins that showed nothing"
shown zenity "$news" bob

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "The news showed at graphical logins as it should."
