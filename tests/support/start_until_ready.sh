# Sourced by the scripts that start outside programs for a test (a window
# manager, a sound server, a tray).
#
# start_until_ready NAME LOG LIMIT READY... -- PROGRAM [ARGS...]
#   starts PROGRAM in the background (reading the caller's standard input, not
#   the /dev/null bash gives a background command), its output appended to LOG,
#   and returns once the command READY... succeeds, with STARTED_PID set to the
#   program's process. A program that ends before it is ready is started again, three
#   times at most in all: outside programs die of their own start-up races on
#   a busy machine now and then. One still not ready after LIMIT seconds (a
#   stop for a start that hangs, far beyond what a loaded machine needs) is
#   stopped. On failure it prints why, with LOG, and returns 1.
start_until_ready() {
  local name=$1 log=$2 limit=$3 ready=() attempt pid end code begun=$EPOCHREALTIME
  shift 3
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    ready+=("$1")
    shift
  done
  shift
  for attempt in 1 2 3; do
    "$@" <&0 >>"$log" 2>&1 &
    pid=$!
    end=$((SECONDS + limit))
    until "${ready[@]}"; do
      if ! kill -0 "$pid" 2>/dev/null; then
        code=0
        wait "$pid" 2>/dev/null || code=$?
        echo "($name, start $attempt, ended with $code before it was ready)" >>"$log"
        continue 2
      fi
      if ((SECONDS >= end)); then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        echo "$name was not ready after $limit s:" >&2
        cat "$log" >&2
        return 1
      fi
      sleep 0.05
    done
    STARTED_PID=$pid
    # How long the start took, for the figures the limits come from.
    [ -z "${VORNASK_WAIT_LOG:-}" ] ||
      printf '%s start_until_ready %s\n' "$(((${EPOCHREALTIME/./} - ${begun/./}) / 1000))" "$name" >>"$VORNASK_WAIT_LOG"
    return 0
  done
  echo "$name ended before it was ready, three times:" >&2
  cat "$log" >&2
  return 1
}
