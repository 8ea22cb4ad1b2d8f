#!/usr/bin/env bash
# The news window of the logon-script sample, for real: Wine's cmd runs
# examples/logon.cmd as a logon would, on an X server of its own (Xvfb, on a free display),
# with MaxViews = 2. The window must appear on the first two logons, after
# the script has ended, with the news as its text and an OK button that
# closes it; on the third logon no window at all.
#   logon-window.sh WINE_RUN KORVELIN_EXE WINDOW_TEXT_EXE EXAMPLES_DIR
# WINDOW_TEXT_EXE is tests/windows/window-text.cpp built for Windows. The
# logons run on a Wine desktop of their own (explorer /desktop), so that the
# Wine session may be one started without a display, and be shared with
# other tests. A program of ours holds that desktop open from start to end:
# Wine closes a desktop a second after its last process has gone, which
# can fall between the logon's end and the start of the window's script.
# Exit 77 (skip) without Xvfb, xdotool or Wine.
set -euo pipefail

[ $# = 4 ] || { echo "usage: $0 WINE_RUN KORVELIN_EXE WINDOW_TEXT_EXE EXAMPLES_DIR" >&2 && exit 2; }
wine_run=$(realpath -m "$1") program=$(realpath "$2") window_text=$(realpath "$3")
examples=$(realpath "$4")
desktop=korvelin-logon-$$ title='Korvelin news'
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "skip: no $tool" && exit 77; }
done
[ -x "$wine_run" ] || { echo "skip: no Wine ($wine_run)" && exit 77; }

dir=$(mktemp -d)
xvfb='' holder=''
cleanup() {
  set +e
  # The holder ends when its file is gone; a window left open ends with the X
  # server.
  rm -f "$dir/hold"
  [ -n "$holder" ] && kill "$holder" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -s "$dir/logon.out" ] && echo "the logon printed: $(cat "$dir/logon.out")" >&2
  exit 1
}

# Polls a command for up to $1 seconds.
within() {
  local limit=$(($(date +%s) + $1))
  shift
  until "$@"; do
    (($(date +%s) < limit)) || return 1
    sleep 0.1
  done
}

# A display Xvfb picks free, so that suites running side by side never share one.
Xvfb -displayfd 9 -nolisten tcp -screen 0 1024x768x24 9>"$dir/ready" >"$dir/xvfb.log" 2>&1 &
xvfb=$!
within 20 test -s "$dir/ready" || fail "Xvfb did not start: $(cat "$dir/xvfb.log")"
DISPLAY=:$(head -n 1 "$dir/ready")
export DISPLAY
within 20 xdotool getdisplaygeometry >/dev/null 2>&1 ||
  fail "Xvfb $DISPLAY did not start: $(cat "$dir/xvfb.log")"
kill -0 "$xvfb" || fail "Xvfb $DISPLAY: $(cat "$dir/xvfb.log")"

dos() { local p; p=$(realpath "$1"); p=${p//\//\\}; printf 'Z:%s' "$p"; }

# The share, the sample on NETLOGON with the window's script beside it, and
# the news: two lines, a tab and national letters, in UTF-8 with a byte-order
# mark at the first logon and in code page 437 at the second, shown alike.
mkdir -p "$dir/share" "$dir/NETLOGON" "$dir/temp & co"
cp "$program" "$dir/share/korvelin.exe"
: >"$dir/share/Korvelin.usr"
printf 'MaxViews = 2\r\n' >"$dir/share/Korvelin.ini"
news_file_1() { printf '\xef\xbb\xbfNEWS OF THE DAY\r\nCaf\xc3\xa9\tat 10 \xe2\x94\x80\r\n'; }
news_file_2() { printf 'NEWS OF THE DAY\r\nCaf\x82\tat 10 \xc4\r\n\x1a'; }
news_file_3() { news_file_1; }
news='NEWS OF THE DAY\nCafé	at 10 ─'
python3 - "$examples/logon.cmd" "$dir/NETLOGON/logon.cmd" "$(dos "$dir/share")" <<'PY'
import sys
src, dst, share = sys.argv[1:]
text = open(src, 'rb').read()
old = b'set "KORVELIN_DIR=\\\\server\\korvelin"\r\n'
assert text.count(old) == 1, 'the sample sets KORVELIN_DIR'
open(dst, 'wb').write(text.replace(old, b'set "KORVELIN_DIR=' + share.encode() + b'"\r\n'))
PY
cp "$examples/logon-window.js" "$dir/NETLOGON/"
# The logon: the user's name, a TEMP with a & in its path (as a profile
# folder may have), the script, then a mark that it has ended (renamed into
# place, so that it is never seen half written).
printf '@set USERNAME=jsmith\r\n@set "TEMP=%s"\r\n@call "%s"\r\n@echo %%ERRORLEVEL%%>logon.tmp\r\n@ren logon.tmp logon.done\r\n' \
  "$(dos "$dir/temp & co")" "$(dos "$dir/NETLOGON/logon.cmd")" >"$dir/login.cmd"

: >"$dir/hold"
on_desktop() { "$wine_run" explorer "/desktop=$desktop,800x600" "$@" </dev/null; }
on_desktop "$(dos "$window_text")" --hold "$(dos "$dir/hold")" >"$dir/holder.out" 2>&1 &
holder=$!
desktop_up() { xdotool search --name "^$desktop - Wine desktop\$" >/dev/null 2>&1; }
within 30 desktop_up ||
  fail "no Wine desktop $desktop: $(cat "$dir/holder.out")"

window() { xdotool search --name "^$title\$" 2>/dev/null | head -1; }
# The window's script of this run, running: a window there or to come.
# (pgrep reads a regular expression: the DOS path's backslashes and dots escaped.)
window_script() { pgrep -f -- "$(dos "$dir/NETLOGON/logon-window.js" | sed 's/[][\\.*^$+?(){}|]/\\&/g')"; }
# (Functions for "within", which must run the test anew each time.)
window_shown() { [ -n "$(window)" ]; }
window_gone() { [ -z "$(window)" ]; }
window_script_gone() { [ -z "$(window_script)" ]; }
logon_ended() { [ -e logon.done ]; }

cd "$dir"
for n in 1 2 3; do
  rm -f logon.done
  "news_file_$n" >share/Korvelin.txt
  # explorer starts cmd on the desktop and returns; the mark tells the end.
  on_desktop cmd /c login.cmd >logon.out 2>&1 || fail "logon $n: explorer ended with $?"
  within 60 logon_ended || fail "logon $n: the script did not end"
  if ((n <= 2)); then
    # The script has ended; the window is there, or comes.
    within 30 window_shown || fail "logon $n: no news window"
    shown=$("$wine_run" "$window_text" "$desktop" "$title" | tr -d '\r') ||
      fail "logon $n: window-text found no window"
    expected=$(printf 'window: %s\nStatic: \nButton: OK\nStatic: %s' "$title" "$news")
    [ "$shown" = "$expected" ] || fail "logon $n: the window shows"$'\n'"$shown"
    # OK is the default button: Enter on the focused box presses it.
    xdotool windowfocus --sync "$(window)"
    xdotool key Return
    within 30 window_gone || fail "logon $n: the window did not close"
    within 30 window_script_gone || fail "logon $n: the window's script did not end"
  else
    # The window's script would have been started before the logon ended:
    # with neither it nor a window there, none can come.
    [ -z "$(window_script)" ] || fail "logon $n: the window's script runs: $(window_script)"
    [ -z "$(window)" ] || fail "logon $n: a news window on the third logon"
  fi
  [ "$(tr -d '\r\n' <logon.done)" = 0 ] || fail "logon $n: the script ended with $(cat logon.done)"
  [ ! -s logon.out ] || fail "logon $n printed: $(cat logon.out)"
done
printf '\006JSMITH\0\0\0\0\0\0\0\0\0\002\0' | cmp -s - share/Korvelin.usr ||
  fail "Korvelin.usr: $(od -c share/Korvelin.usr)"
echo "PASS: the news window on logons 1 and 2, none on 3"
