# korvelin.sh, for /etc/profile.d: show the Korvelin news at login.
# shellcheck shell=sh
#
# Link or copy it to /etc/profile.d/korvelin.sh:
#   ln -s /usr/share/korvelin/profile.sh /etc/profile.d/korvelin.sh
# Login shells that read /etc/profile (sh, dash, bash, ksh) read it; it acts
# in interactive shells only. It runs korvelin's news helper
# (/usr/lib/korvelin/news) under a deadline (KORVELIN_WAIT seconds, 15),
# which asks "korvelin /Q USER" in the shared directory and prints the news
# file when the answer is 1. Codes above 1 mean "could not decide": the news
# is skipped and one line goes to the system log (tag "korvelin") with the
# code and the program's own line; where no system log takes it, to
# $XDG_CACHE_HOME/korvelin/log (~/.cache/korvelin/log) of the user instead. A
# missing program, helper, directory or news file never stops the login, a
# hung shared directory holds it up for the deadline at most, and nothing but
# the news is ever printed on the screen.
#
# Settings: set these in /etc/environment (pam_env).
#   KORVELIN_DIR      the shared directory with Korvelin.usr (and Korvelin.ini)
#   KORVELIN_NEWS     the news file, relative to KORVELIN_DIR or absolute
#   KORVELIN_PROGRAM  the program, a name found on PATH or a full path
#   KORVELIN_LOGGER   the command that logs, called like logger(1)
#   KORVELIN_WAIT     the deadline in seconds (15)
#   KORVELIN_RUNNER, KORVELIN_HELPER  the deadline's runner (pam-session) and
#                     the news helper, where they are not installed as packaged

case $- in
*i*)
  # A subshell: no variable or function reaches the login shell, and its
  # options (set -e, set -u) cannot end the login. With neither LOGNAME nor
  # USER there is no one to ask for.
  (
    set +eu
    runner=${KORVELIN_RUNNER:-/usr/lib/korvelin/pam-session}
    user=${LOGNAME:-${USER-}}
    [ -n "$user" ] && [ -x "$runner" ] && "$runner" --show "$user"
    exit 0
  )
  ;;
esac
