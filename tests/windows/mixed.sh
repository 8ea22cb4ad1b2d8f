#!/usr/bin/env bash
# A Linux build and a Windows build (under Wine) counting at once in one
# directory, as Linux and Windows workstations do on one share:
#   mixed.sh LINUX_PROGRAM WINDOWS_PROGRAM LAUNCHER [--expect-loss]
# Each host names the same users in its own encoding and case: Linux as
# UTF-8 arguments, Windows as UTF-16 on its command line (Wine makes that of
# the UTF-8 arguments). Every run must count: no record lost or doubled, no
# view lost, and each user in one record. Wine takes LockFileEx locks as
# fcntl locks on the file, so the two hosts exclude each other as a Samba
# server makes them. With --expect-loss (a Windows build that does not lock)
# views must be lost instead: proof that the check can fail.
set -euo pipefail

linux=$(realpath "$1") windows=$(realpath "$2") launcher=$(realpath "$3") expect=${4:-}
windows_runs=${KORVELIN_MIXED_RUNS:-40}  # and at least as many Linux runs
workers=4

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
printf 'MaxViews = 60000\r\n' > Korvelin.ini
"$linux" /r /q

# shellcheck disable=SC2034 # read through user_of's nameref
linux_users=(jsmith 'jérôme' 'łukasz')
# shellcheck disable=SC2034 # read through user_of's nameref
windows_users=(JSMITH 'Jérôme' 'Łukasz')
records=(JSMITH JEROME 'ŁUKASZ')  # as both hosts store them

# Every other run counts a user both hosts share, the rest a user new to the
# file, so that appends race as well as counts.
user_of() {  # host worker run
  local -n shared=$1_users
  if (($3 % 2 == 0)); then
    printf '%s' "${shared[$3 / 2 % 3]}"
  else
    printf '%s%s-%s' "${1:0:1}" "$2" "$3"
  fi
}

windows_worker() {
  local run
  for ((run = 0; run < windows_runs / workers; run++)); do
    "$launcher" "$windows" "$(user_of windows "$1" "$run")" >/dev/null && code=0 || code=$?
    echo "$run $code" >>"windows.$1"
  done
}

# Linux runs go on for as long as Windows runs do.
linux_worker() {
  local run=0
  while [ ! -e windows.done ] || ((run < windows_runs / workers)); do
    "$linux" "$(user_of linux "$1" "$run")" >/dev/null && code=0 || code=$?
    echo "$run $code" >>"linux.$1"
    run=$((run + 1))
  done
}

pids=()
for ((w = 0; w < workers; w++)); do
  windows_worker "$w" &
  pids+=($!)
done
for ((w = 0; w < workers; w++)); do linux_worker "$w" & done
wait "${pids[@]}"
touch windows.done
wait

fail() {
  echo "mixed: $*" >&2
  exit 1
}

# Every run showed the news: a code of 1.
declare -A expected=()
total=0
for log in linux.* windows.*; do
  host=${log%.*} worker=${log#*.}
  while read -r run code; do
    [ "$code" = 1 ] || fail "$host run $run of worker $worker ended with $code"
    if ((run % 2 == 0)); then
      name=${records[$run / 2 % 3]}
    else
      # shellcheck disable=SC2018,SC2019 # user_of makes these names of ASCII letters alone
      name=$(user_of "$host" "$worker" "$run" | tr a-z A-Z)
    fi
    expected[$name]=$((${expected[$name]:-0} + 1))
    total=$((total + 1))
  done <"$log"
done
linux_total=$(cat linux.* | wc -l)
windows_total=$(cat windows.* | wc -l)

# The file: whole 18-byte records (a length, 15 bytes of name, the views
# little-endian), each name once; anything else is damage.
damage=()
size=$(stat -c %s Korvelin.usr)
((size % 18 == 0)) || damage+=("Korvelin.usr has $size bytes, no whole number of records")
declare -A found=()
lost=0
while read -r -a bytes; do
  ((${#bytes[@]} == 18)) || continue
  length=${bytes[0]}
  # shellcheck disable=SC2059 # the name's bytes, written as escapes
  name=$(printf "$(printf '\\x%02x' "${bytes[@]:1:length}")")
  views=$((bytes[16] + 256 * bytes[17]))
  if [ -n "${found[$name]:-}" ]; then
    damage+=("two records of $name")
  elif [ -z "${expected[$name]:-}" ]; then
    damage+=("a record of $name, whom no run named")
  elif ((views > expected[$name])); then
    damage+=("$name has $views views of ${expected[$name]} runs")
  else
    found[$name]=$views
    lost=$((lost + expected[$name] - views))
  fi
done < <(od -An -v -tu1 -w18 Korvelin.usr)
for name in "${!expected[@]}"; do
  [ -n "${found[$name]:-}" ] || lost=$((lost + expected[$name]))
done

echo "mixed: $linux_total Linux and $windows_total Windows runs, ${#found[@]} records, $lost views lost"
for name in "${records[@]}"; do
  echo "mixed: $name: ${found[$name]:-no} views of ${expected[$name]} runs"
done
for problem in "${damage[@]}"; do echo "mixed: $problem"; done
if [ "$expect" = --expect-loss ]; then
  ((lost > 0 || ${#damage[@]} > 0)) || fail "no view lost without the Windows lock"
else
  ((lost == 0 && ${#damage[@]} == 0)) || fail "$lost views lost, ${#damage[@]} damaged records"
  ((linux_total >= windows_runs && windows_total == windows_runs)) || fail "too few runs"
fi
