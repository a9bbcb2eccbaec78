#!/usr/bin/env bash
# Runs the given command on a private desktop: Xvfb with openbox (so windows
# get the focus and the active window is published as on a real desktop), a
# private PulseAudio server whose default sink is a null sink, and a home of
# its own for the programs started. Stops everything afterwards.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 command [args...]" >&2; exit 2; }
source "$(dirname "$0")/../support/private_xvfb.sh"

work=$(mktemp -d /tmp/vornask-desktop-XXXXXX)
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
export NO_AT_BRIDGE=1 GTK_IM_MODULE=gtk-im-context-simple

XVFB_PID=""
start_private_xvfb 1024x768x24 || exit 1
pids+=("$XVFB_PID")
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 300); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
  sleep 0.05
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" || {
  echo "openbox did not start:" >&2; cat "$work/openbox.log" >&2; exit 1; }

if command -v pulseaudio >/dev/null; then
  export PULSE_RUNTIME_PATH="$XDG_RUNTIME_DIR/pulse" PULSE_STATE_PATH="$work/pulse-state"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes \
    -L "module-native-protocol-unix" \
    -L "module-null-sink sink_name=cues rate=22050 channels=1" \
    -L "module-always-sink" >"$work/pulse.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 1 200); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
  pactl set-default-sink cues >/dev/null 2>&1 || true
fi

"$@"
