# shellcheck shell=bash
# Sourced by the netfs tests: a login stopped while it holds the write lock.
#
# stop_holder PROGRAM DIR: runs "PROGRAM /Q holder" in DIR under strace,
# which stops it at its first sync, made right after it has the write lock.
# Sets holder_pid once it is stopped (status 0), or leaves it empty after
# 10 s (status 1); holder_tracer is strace's.
stop_holder() {
  local program=$1 dir=$2
  (cd "$dir" && exec strace -qq -o /dev/null -e trace=fdatasync \
    -e inject=fdatasync:signal=SIGSTOP:when=1 "$program" /Q holder) &
  holder_tracer=$!
  # Killed at the end: no note of it from the shell.
  disown "$holder_tracer"
  holder_pid=''
  for _ in $(seq 100); do
    # Stopped under a tracer shows as t.
    holder_pid=$(pgrep -f "^$program /Q holder" | while read -r pid; do
      case "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" in T | t) echo "$pid" ;; esac
    done)
    [ -n "$holder_pid" ] && return 0
    sleep 0.1
  done
  return 1
}

# end_holder PROGRAM: kills the holder and its tracer, and waits for them.
end_holder() {
  kill -9 "$holder_pid" "$holder_tracer" 2>/dev/null
  pkill -9 -f "^$1 /Q holder"
  while kill -0 "$holder_tracer" 2>/dev/null; do sleep 0.1; done
}
