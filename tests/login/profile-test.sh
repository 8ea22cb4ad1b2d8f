#!/usr/bin/env bash
# The login snippet, sourced as /etc/profile sources it, by interactive dash
# and bash on a pseudo-terminal (script): what the login shows, what it logs,
# and that nothing of the snippet is left in the login shell.
#
#   profile-test.sh PROGRAM SNIPPET HELPER RUNNER
#     (HELPER: the news helper; RUNNER: pam-session, which runs it under a deadline)
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: $0 PROGRAM SNIPPET HELPER RUNNER" >&2
  exit 2
fi
program=$(realpath "$1")
snippet=$(realpath "$2")
helper=$(realpath "$3")
runner=$(realpath "$4")
news="Korvelin news: the printers move to room 12"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/home" "$work/shared" "$work/broken"
# Stands in for logger(1): records its arguments, the tag included.
cat >"$work/bin/logger" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>"$work/log"
EOF
# A program that never answers, as on a hung shared directory.
printf '#!/bin/sh\nexec sleep 600\n' >"$work/bin/hung"
chmod 755 "$work/bin/logger" "$work/bin/hung"
(cd "$work/shared" && "$program" /R /Q)
printf '%s\n' "$news" >"$work/shared/Korvelin.txt"
mkfifo "$work/shared/fifo.txt"
# A user file that ends in a fragment of a record: every login ends with 100.
printf 'ABCDE' >"$work/broken/Korvelin.usr"
printf '%s\n' "$news" >"$work/broken/Korvelin.txt"
# A Korvelin.ini with a misspelt setting: every login ends with 11.
mkdir "$work/misspelt"
: >"$work/misspelt/Korvelin.usr"
printf '; the view limit\r\nMaxVeiws = 3\r\n' >"$work/misspelt/Korvelin.ini"
printf '%s\n' "$news" >"$work/misspelt/Korvelin.txt"
# AutoReset's news file missing: every login ends with 2, a line that /Q keeps quiet.
mkdir "$work/unsaved"
: >"$work/unsaved/Korvelin.usr"
printf 'AutoReset = On\r\nNewsFile = gone.txt\r\n' >"$work/unsaved/Korvelin.ini"
printf '%s\n' "$news" >"$work/unsaved/Korvelin.txt"

err="--socket-errors=on -p user.err -t korvelin"
warning="--socket-errors=on -p user.warning -t korvelin"
failures=0
check() {  # check WHAT EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'FAIL (%s): %s\n  expected: %q\n  got:      %q\n' "$shell" "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

# The last line the login shell prints after the snippet: its directory, and
# whether any of the snippet's variables or functions reached it.
# shellcheck disable=SC2016 # expanded by the login shell, not here
leftovers='${helper-}${dir-}${news-}${program-}${logger-}${user-}${output-}${code-}${meaning-}${detail-}${fallback-}'
# shellcheck disable=SC2016
inner='eval "$PRELUDE"; . "$SNIPPET"; echo "END $PWD ['"$leftovers"'$(command -v note)]"'
end="END $work/home []"

# login USER [NAME=VALUE...]: one interactive shell that sources the snippet;
# prints what the terminal showed, without the CRs of the pseudo-terminal.
login() {
  local user=$1
  shift
  : >"$work/log"
  (cd "$work/home" &&
    env -i PATH=/usr/bin:/bin HOME="$work/home" TERM=dumb LOGNAME="$user" SNIPPET="$snippet" \
      PRELUDE=: KORVELIN_HELPER="$helper" KORVELIN_RUNNER="$runner" KORVELIN_DIR="$work/shared" KORVELIN_PROGRAM="$program" \
      KORVELIN_LOGGER="$work/bin/logger" "$@" \
      timeout 20 script -qec "$shell -i -c '$inner'" /dev/null </dev/null) | tr -d '\r'
}

logged() {
  cat "$work/log"
}

for shell in dash bash; do
  # The news on the first two logins and then no more; no message line, no bell.
  for shown in "$news" "$news" ""; do
    check "login of a counted user" "${shown:+$shown$'\n'}$end" "$(login "ann-$shell")"
    check "nothing logged" "" "$(logged)"
  done

  # Login shells with -e, -u and CDPATH set still show the news and go on.
  check "strict login shell" "$news"$'\n'"$end" \
    "$(login "bob-$shell" PRELUDE='set -eu; CDPATH=/tmp; export CDPATH')"

  # Non-interactive shells (scp, rsync, cron) are left alone: nothing counted.
  before=$(cksum <"$work/shared/Korvelin.usr")
  check "non-interactive shell" "" "$(cd "$work/home" && env -i PATH=/usr/bin:/bin \
    LOGNAME="cid-$shell" KORVELIN_HELPER="$helper" KORVELIN_RUNNER="$runner" KORVELIN_DIR="$work/shared" KORVELIN_PROGRAM="$program" \
    "$shell" -c ". '$snippet'" 2>&1)"
  check "nothing counted for a non-interactive shell" "$before" "$(cksum <"$work/shared/Korvelin.usr")"

  # What goes missing: the login goes on, only the log hears of it.
  check "missing program" "$end" "$(login "dan-$shell" KORVELIN_PROGRAM="$work/none/korvelin")"
  check "missing program is not logged" "" "$(logged)"

  check "unreachable directory" "$end" "$(login "eve-$shell" KORVELIN_DIR="$work/none")"
  check "unreachable directory logged once" \
    "$err user eve-$shell: shared directory $work/none not reachable" "$(logged)"

  # A news file that cannot be shown uses up no view.
  for file in gone.txt fifo.txt; do
    before=$(cksum <"$work/shared/Korvelin.usr")
    check "news file $file" "$end" "$(login "fay-$shell" KORVELIN_NEWS=$file)"
    check "nothing counted for news file $file" "$before" "$(cksum <"$work/shared/Korvelin.usr")"
    check "news file $file logged once, as an error" \
      "$err user fay-$shell: news file $file in $work/shared cannot be read: no news at this login" \
      "$(logged)"
  done

  check "exit code above 1" "$end" "$(login "hal-$shell" KORVELIN_DIR="$work/broken")"
  check "exit code above 1 logged with the program's own line" \
    "$err user hal-$shell: exit 100 in $work/broken: Runtime error 100: disk read error: Korvelin.usr" \
    "$(logged)"

  # Lines that /Q keeps quiet: logged as --check tells them, a mistake in
  # Korvelin.ini with its line and the reason.
  check "a mistake in Korvelin.ini" "$end" "$(login "ida-$shell" KORVELIN_DIR="$work/misspelt")"
  check "the mistake logged with the program's line, its line and why" \
    "$err user ida-$shell: exit 11 in $work/misspelt: Reading Korvelin.ini (Line 2); line 2: \"MaxVeiws = 3\": no such setting; did you mean MaxViews?" \
    "$(logged)"
  check "AutoReset's news file missing" "$end" "$(login "ike-$shell" KORVELIN_DIR="$work/unsaved")"
  check "the missing news file logged with the program's line" \
    "$err user ike-$shell: exit 2 in $work/unsaved: NewsFile: gone.txt not found" "$(logged)"

  # A program that never answers holds the login up for the deadline only.
  started=$SECONDS
  check "a program that never answers" "$end" \
    "$(login "ivy-$shell" KORVELIN_PROGRAM="$work/bin/hung" KORVELIN_WAIT=2)"
  [ $((SECONDS - started)) -le 5 ] || check "the deadline" "at most 5 s" "$((SECONDS - started)) s"
  check "no answer logged once" \
    "$err user ivy-$shell: no answer within 2 s (shared directory $work/shared hung?): no news at this login" \
    "$(sleep 0.5; logged)"

  # Neither LOGNAME nor USER: no one is asked for.
  before=$(cksum <"$work/shared/Korvelin.usr")
  check "a login with neither LOGNAME nor USER" "$end" "$(login "" LOGNAME=)"
  check "nothing counted without a name" "$before" "$(cksum <"$work/shared/Korvelin.usr")"
  check "nothing logged without a name" "" "$(logged)"

  # A name the program would read as an option (-r empties the file) is
  # never asked for: nothing counted, nothing emptied, logged once.
  for odd in -r /R; do
    before=$(cksum <"$work/shared/Korvelin.usr")
    check "a user named $odd" "$end" "$(login "$odd")"
    check "nothing changed for a user named $odd" "$before" "$(cksum <"$work/shared/Korvelin.usr")"
    check "a user named $odd logged once" \
      "$warning user $odd: a name that begins with - or / would be read as an option: not asked" \
      "$(logged)"
  done

  # No system log: the line goes to the user's cache, nothing to the screen.
  check "a logger that fails" "$end" \
    "$(login "jo-$shell" KORVELIN_DIR="$work/broken" KORVELIN_LOGGER=false)"
  check "the line kept in the user's cache instead" \
    "korvelin: user jo-$shell: exit 100 in $work/broken: Runtime error 100: disk read error: Korvelin.usr" \
    "$(sed 's/^[0-9-]* [0-9:]* //' "$work/home/.cache/korvelin/log" 2>/dev/null)"
  rm -rf "$work/home/.cache"
done

if [ "$failures" -ne 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "The snippet behaved in dash and bash."
