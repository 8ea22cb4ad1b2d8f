# korvelin.sh, for /etc/profile.d: show the Korvelin news at login.
# shellcheck shell=sh
#
# Copy this file to /etc/profile.d/korvelin.sh. Login shells (sh, dash, bash)
# read it; it acts in interactive shells only. It runs korvelin's news helper
# (/usr/lib/korvelin/news), which asks "korvelin /Q USER" in the shared
# directory and prints the news file when the answer is 1. Codes above 1
# mean "could not decide": the news is skipped and one line goes to the
# system log (tag "korvelin") with the code, its meaning and the program's
# own reason; where the system log cannot be written, to
# $XDG_CACHE_HOME/korvelin/log (~/.cache/korvelin/log) of the user instead.
# A missing program, helper, directory or news file never stops the login,
# and nothing but the news is ever printed on the screen.
#
# Settings: set these in /etc/environment (pam_env) or change the defaults
# below.
#   KORVELIN_DIR      the shared directory with Korvelin.usr (and Korvelin.ini)
#   KORVELIN_NEWS     the news file, relative to KORVELIN_DIR or absolute
#   KORVELIN_PROGRAM  the program, a name found on PATH or a full path
#   KORVELIN_LOGGER   the command that logs, called like logger(1)
#   KORVELIN_HELPER   the news helper, where it is not installed as packaged

case $- in
*i*)
  # A subshell: no variable or function reaches the login shell, and its
  # options (set -e, set -u) cannot end the login.
  (
    set +eu
    helper=${KORVELIN_HELPER:-/usr/lib/korvelin/news}
    [ -x "$helper" ] && "$helper" "${LOGNAME:-$USER}"
    exit 0
  )
  ;;
esac
