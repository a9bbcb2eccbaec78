#!/usr/bin/env bash
# Runs a test program against a private PulseAudio daemon of its own: a
# fresh runtime directory, no session bus, three microphones that are named
# pipes (module-pipe-source) and an output whose monitor must not count as a
# microphone. Speech for the pipes is made with espeak-ng and sox. Works as
# root (the daemon only warns) and cleans up whatever happens.
#   with_private_pulse.sh <program> [arguments…]
set -euo pipefail
program=$1
shift
source "$(dirname "$0")/../../support/start_until_ready.sh"

for tool in pulseaudio pactl espeak-ng sox; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps" >&2; exit 1; }
done

dir=$(mktemp -d "${TMPDIR:-/tmp}/vornask-pulse.XXXXXX")
chmod 700 "$dir"
mkdir -m 700 "$dir/run" "$dir/home"
daemon=
cleanup() {
  if [ -n "$daemon" ]; then
    kill "$daemon" 2>/dev/null || true
    wait "$daemon" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

espeak-ng -v en -s 150 -w "$dir/speech.wav" \
  "Vornask turns what you say into text. This sentence checks the microphone path from end to end."
# The first microphone takes 48 kHz stereo float, the second 44.1 kHz mono 16-bit.
sox -q "$dir/speech.wav" -t raw -e floating-point -b 32 -r 48000 -c 2 "$dir/speech-f32-48k-stereo.raw" gain -n -6
sox -q "$dir/speech.wav" -t raw -e signed-integer -b 16 -r 44100 -c 1 "$dir/speech-s16-44k-mono.raw" gain -n -6

cat >"$dir/pulse.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/run/native
load-module module-null-sink sink_name=speakers
load-module module-pipe-source source_name=test_mic file=$dir/test_mic.fifo format=float32le rate=48000 channels=2 source_properties='device.description="Test Mic"'
load-module module-pipe-source source_name=second_mic file=$dir/second_mic.fifo format=s16le rate=44100 channels=1 source_properties='device.description="Second Mic"'
load-module module-pipe-source source_name=spare_mic file=$dir/spare_mic.fifo format=s16le rate=16000 channels=1 source_properties='device.description="Spare Mic"'
set-default-source test_mic
PA

# Ready once it has run its whole script: its socket comes first, and a pipe
# written before its microphone has made it would be an ordinary file.
pulse_ready() { [[ $(PULSE_SERVER="unix:$dir/run/native" pactl info 2>/dev/null) == *"Default Source: test_mic"* ]]; }
start_until_ready "the private PulseAudio daemon" "$dir/pulse.log" 120 pulse_ready -- \
  env XDG_RUNTIME_DIR="$dir/run" HOME="$dir/home" DBUS_SESSION_BUS_ADDRESS=disabled: \
  pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --use-pid-file=no \
  -F "$dir/pulse.pa" --log-target=stderr --log-level=error || exit 1
daemon=$STARTED_PID
# Should this script be killed outright, its daemon and files go too.
( while kill -0 $$ 2>/dev/null; do sleep 1; done
  kill "$daemon" 2>/dev/null; sleep 1; rm -rf "$dir" ) </dev/null >/dev/null 2>&1 &

export PULSE_SERVER="unix:$dir/run/native" VORNASK_PULSE_DIR="$dir" HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run"
status=0
"$program" "$@" || status=$?
exit $status
