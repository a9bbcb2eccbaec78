#!/usr/bin/env bash
# Runs the given command on a private Xvfb display and stops the server
# afterwards, whatever happens.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 command [args...]" >&2; exit 2; }
source "$(dirname "$0")/private_xvfb.sh"

XVFB_PID=""
cleanup() {
  if [ -n "$XVFB_PID" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
  fi
}
trap cleanup EXIT

start_private_xvfb 1024x768x24 || exit 1
"$@"
