#!/usr/bin/env bash
# Runs the given command on a private Xvfb display and stops the server
# afterwards, whatever happens.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 command [args...]" >&2; exit 2; }

display=""
for n in $(seq 90 190); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
    display=$n
    break
  fi
done
[ -n "$display" ] || { echo "no free X display number" >&2; exit 1; }

Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true' EXIT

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
