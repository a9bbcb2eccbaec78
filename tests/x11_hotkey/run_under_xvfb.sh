#!/usr/bin/env bash
# Runs the given command on a private Xvfb display and stops the server
# afterwards, whatever happens.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 command [args...]" >&2; exit 2; }

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The server picks a free display number itself and writes it down: two runs
# started together cannot end up on the same display.
exec {display_fd}>"$work/display"
Xvfb -displayfd "$display_fd" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec {display_fd}>&-

display=""
for _ in $(seq 1 200); do
  if [ -s "$work/display" ]; then display=$(tr -dc '0-9' <"$work/display"); fi
  [ -n "$display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
[ -n "$display" ] || { echo "Xvfb did not name its display" >&2; exit 1; }

# Ready once it answers a client, not merely once its socket exists.
ready=""
for _ in $(seq 1 200); do
  if xdpyinfo -display ":$display" >/dev/null 2>&1; then ready=1; break; fi
  kill -0 "$xvfb_pid" 2>/dev/null || { echo "Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
[ -n "$ready" ] || { echo "Xvfb does not answer" >&2; exit 1; }

export DISPLAY=":$display"
"$@"
