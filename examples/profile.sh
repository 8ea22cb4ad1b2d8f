# korvelin.sh, for /etc/profile.d: show the Korvelin news at login.
# shellcheck shell=sh
#
# Copy this file to /etc/profile.d/korvelin.sh. Login shells (sh, dash, bash)
# read it; it acts in interactive shells only. It runs
#     korvelin /Q USER
# in the shared directory and shows the news file when the answer is 1. Codes
# above 1 mean "could not decide": the news is skipped and one line goes to
# the system log (tag "korvelin"), in UTF-8, with the code, its meaning and
# the program's own reason (for a mistake in Korvelin.ini its line and why,
# from korvelin --check, which changes nothing). Where the system log cannot
# be written (no syslog daemon, as in many containers), the line goes to
# $XDG_CACHE_HOME/korvelin/log (~/.cache/korvelin/log) of the user instead.
# A missing program, directory or news file never stops the login, and
# nothing of it is ever printed on the screen.
#
# Settings: set these in /etc/environment (pam_env) or change the defaults
# below.
#   KORVELIN_DIR      the shared directory with Korvelin.usr (and Korvelin.ini)
#   KORVELIN_NEWS     the news file, relative to KORVELIN_DIR or absolute
#   KORVELIN_PROGRAM  the program, a name found on PATH or a full path
#   KORVELIN_LOGGER   the command that logs, called like logger(1)

case $- in
*i*)
  # A subshell: no variable, function or directory change reaches the login
  # shell, and its options (set -e, set -u) cannot end the login.
  (
    set +eu
    dir=${KORVELIN_DIR:-/srv/korvelin}
    news=${KORVELIN_NEWS:-Korvelin.txt}
    program=${KORVELIN_PROGRAM:-korvelin}
    logger=${KORVELIN_LOGGER:-logger}
    user=${LOGNAME:-$USER}

    note() {
      "$logger" -t korvelin "user $user: $*" </dev/null >/dev/null 2>&1 && return
      # No system log to write to: the user's own cache, closed to others.
      fallback=${XDG_CACHE_HOME:-$HOME/.cache}/korvelin
      (umask 077 && mkdir -p -- "$fallback" &&
        printf '%s korvelin: user %s: %s\n' "$(date '+%Y-%m-%d %H:%M:%S')" "$user" "$*" \
          >>"$fallback/log") </dev/null >/dev/null 2>&1
    }

    # Not installed on this machine, or no one to ask for: leave the login be.
    [ -n "$user" ] || exit 0
    command -v "$program" >/dev/null 2>&1 || exit 0

    unset CDPATH  # with CDPATH set, cd prints where it went
    if ! cd -P -- "$dir" >/dev/null 2>&1; then
      note "shared directory $dir not reachable"
      exit 0
    fi

    # /Q keeps message lines and the bell off the screen; a runtime error
    # line is printed even so, and goes to the log instead. (bash would warn
    # on screen of a NUL byte in the output.)
    {
      output=$("$program" /Q "$user" 2>&1 </dev/null)
      code=$?
    } 2>/dev/null
    case $code in
    0) ;;
    1)
      # Only a regular file: a FIFO planted in its place would hang every login.
      if [ -f "$news" ] && cat -- "$news" 2>/dev/null; then
        :
      else
        note "news file $news in $dir cannot be read"
      fi
      ;;
    *)
      case $code in
      2) meaning="the news file or another file was not found" ;;
      3) meaning="path not found" ;;
      4) meaning="too many open files" ;;
      5) meaning="access denied, or not a regular file" ;;
      6) meaning="invalid file handle" ;;
      10) meaning="command line error" ;;
      11) meaning="error in Korvelin.ini" ;;
      12) meaning="Korvelin.usr could not be created" ;;
      33) meaning="Korvelin.usr was locked by another run for 10 seconds" ;;
      100) meaning="Korvelin.usr ends in a fragment of a record" ;;
      101) meaning="disk write error (disk full?)" ;;
      103) meaning="file not open" ;;
      126 | 127) meaning="the program could not be run" ;;
      150) meaning="write-protected" ;;
      162) meaning="hardware failure" ;;
      255) meaning="interrupted" ;;
      *) meaning="unknown exit code" ;;
      esac
      # The program's own line (CR LF, code page 437) as one line of UTF-8
      # text; for a mistake of the set-up, which /Q keeps quiet and which
      # left everything as it was, the reasons the check gives.
      case $code in
      2 | 11)
        output=$("$program" --check "$user" 2>/dev/null </dev/null |
          grep -e '^  line ' -e 'not found: logins end' | sed 's/^ *//')
        ;;
      *)
        # A command line the program refused changed nothing: asked again
        # without /Q, it says why.
        [ "$code" = 10 ] && output=$("$program" "$user" 2>&1 </dev/null)
        if command -v iconv >/dev/null 2>&1; then
          output=$(printf '%s' "$output" | iconv -f CP437 -t UTF-8 2>/dev/null)
        fi
        ;;
      esac
      detail=$(printf '%s' "$output" | tr -s '\000-\037\177' ' ')
      detail=${detail% }
      note "exit $code, $meaning, in $dir${detail:+: $detail}"
      ;;
    esac
    exit 0
  )
  ;;
esac
