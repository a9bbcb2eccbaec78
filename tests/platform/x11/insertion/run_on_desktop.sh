#!/usr/bin/env bash
# Runs the given command on a private desktop: Xvfb with openbox (so windows
# get the focus and the active window is published as on a real desktop), a
# private PulseAudio server whose default sink is a null sink, and a home of
# its own for the programs started. Stops everything afterwards.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 command [args...]" >&2; exit 2; }
support=$(dirname "$0")/../../../support
source "$support/private_xvfb.sh"
source "$support/start_until_ready.sh"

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
# (No "| grep -q" under pipefail: grep leaving early fails the writer.)
wm_running() { [[ $(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) == *"window id"* ]]; }
start_until_ready openbox "$work/openbox.log" 120 wm_running -- openbox || exit 1
pids+=("$STARTED_PID")

# The sound server's only output is a null sink at the cues' own format, so
# its monitor records them sample for sample. (As root the daemon only warns.)
cat >"$work/pulse.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/pulse.sock
load-module module-null-sink sink_name=cues rate=22050 channels=1 format=s16le
set-default-sink cues
PA
# Ready once it has run its whole script (its socket comes first).
pulse_ready() { [[ $(PULSE_SERVER="unix:$work/pulse.sock" pactl info 2>/dev/null) == *"Default Sink: cues"* ]]; }
start_until_ready PulseAudio "$work/pulse.log" 120 pulse_ready -- \
  env DBUS_SESSION_BUS_ADDRESS=disabled: pulseaudio -n --daemonize=no --system=false \
  --exit-idle-time=-1 --use-pid-file=no -F "$work/pulse.pa" --log-target=stderr --log-level=error || exit 1
pids+=("$STARTED_PID")
export PULSE_SERVER="unix:$work/pulse.sock"

"$@"
