# Sourced by the tests that run the real program on a desktop of their own:
# a work folder removed at the end, private home and XDG folders, away from
# any session bus of the caller's, a private PulseAudio whose microphones are
# pipes, the loopback services of fake_services.py, and Xvfb with openbox.
#
#   session_require TOOL...       ends the test when a tool is missing
#   session_begin NAME            the work folder $work; stops what was started on exit
#   session_track PID             stopped on exit
#   fail MESSAGE                  the logs named in $session_logs (files $work/NAME.log), a
#                                 screenshot in $shots when set, and exit 1
#   wait_for SECONDS COMMAND...   waits until COMMAND succeeds; 1 when it never does, saying
#                                 what it waited for and what COMMAND showed at the last look
#   timed COMMAND...              runs COMMAND, its length logged as wait_for logs a wait's
#   step_wait / start_wait        the limits of a step and of a start-up (below)
#   start_pulse N                 microphones pipe_mic_1..N ("Pipe Mic n", fed from
#                                 $pulse/micn.fifo, 16 kHz mono s16le), the first the default;
#                                 speech ($speech_words when set) in $pulse/speech.raw;
#                                 exports PULSE_SERVER
#   feed_speech N / feed_hiss N   the mic's pipe hears the speech / a faint hiss without end
#                                 (as fast as the source reads it)
#   microphones_seen              the private PulseAudio's microphones with their states, how
#                                 many recordings are open on them and whether each pipe's
#                                 feeder still runs, one line (for a failure's message)
#   feed_speech_live N            the speech without end at the pace of a real microphone, for
#                                 recordings as long as the time they are held
#   feed_speech_on_cue N          silence at a real microphone's pace, and the speech once for
#                                 every speak_once (which returns once it has been heard out)
#   start_fake_services           $port and $work/requests.log
#   start_desktop                 Xvfb (1600x1000) and openbox
#   start_tray                    a system tray (trayer) once the window manager is in charge
#   start_compositor              a compositor (xcompmgr), once GTK programs see it
#   open_tray_menu                clicks the program's tray icon and waits for its menu
#   gone PID                      whether the process has ended
#   clipboard / clipboard_is TEXT   what the clipboard holds (empty when nothing) / whether it
#                                 is TEXT
#   set_clipboard TEXT            puts TEXT on the clipboard, served by xclip, and waits until
#                                 it is there
#   x_tree / x_search ARGS...     the window tree (xwininfo) / the windows xdotool finds, one
#                                 id a line, taken again when a window vanished meanwhile
#   main_window                   prints the program's main window when it shows, else fails
#   active_window / is_active ID  the focused window (0 for none) / whether it is ID
#   hud_window / hud_shown / hud_hidden   the program's HUD window / whether it is on screen /
#                                 whether it exists and is off screen
#   start_text_window NAME TITLE [PYTHON]   a GTK text window (text_window.py) titled TITLE, run
#                                 by PYTHON (default /usr/bin/python3): its id in
#                                 text_windows[NAME], its program's file name in
#                                 text_window_exes[NAME], its output in $work/NAME.log
#   text_window_text NAME / text_window_says NAME TEXT   its text / whether it is TEXT
#   text_window_do NAME COMMAND...   sends a command (text_window.py) and waits until it is done
#   focus_text_window NAME        activates it and waits until it has the focus
#   write_dictation_settings FILE SERVICE EXE APPLY HISTORY RESTORE   settings using the
#                                 loopback services at SERVICE (…/v1), polishing for program EXE
#                                 only, applying results as APPLY ("auto" or "confirm"), keeping
#                                 HISTORY rows, putting the clipboard back RESTORE ms after a paste
session_here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$session_here/../support/private_xvfb.sh"
source "$session_here/../support/start_until_ready.sh"

# Stops for a run that hangs, never the verdict's measure: at least three times
# the longest such wait in the sanitizer build beside the whole suite and two
# full builds (scripts/desktop-tests-under-load --all, two runs at a load of
# 42-60 on 8 cores). step_wait: what a test waits for one state, one step of a
# program, one window; the longest took 31.5 s (the HUD's first capsule).
# start_wait: a server, a helper or the program starting up; the longest took
# 24.7 s (the pages test's main window).
step_wait=100
start_wait=120

session_pids=()
session_logs=(program requests pulse)

session_cleanup() {
  local pid
  for pid in "${session_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

session_require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps installs it)"; exit 1; }
  done
}

session_track() { session_pids+=("$@"); }

# Under set -e a command that fails outside any check ends the test without
# a word; this says which one, where.
session_error() {
  [[ $- == *e* && $BASHPID == "$$" ]] || return 0
  echo "FAIL: «$3» ended with $1 (line $2 of ${BASH_SOURCE[1]})"
}

session_begin() {
  work=$(mktemp -d "/tmp/vornask-$1-XXXXXX")
  trap session_cleanup EXIT
  set -E
  trap 'session_error $? $LINENO "$BASH_COMMAND"' ERR
  export HOME="$work/home"
  export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
  export XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  unset DBUS_SESSION_BUS_ADDRESS
  export NO_AT_BRIDGE=1
}

fail() {
  local log
  echo "FAIL: $*"
  [ -n "${shots:-}" ] && import -window root "$shots/failure.png" 2>/dev/null || true
  for log in "${session_logs[@]}"; do
    echo "--- $log ---"
    cat "$work/$log.log" 2>/dev/null || true
  done
  exit 1
}

# Waits until the command succeeds, up to LIMIT seconds: a stop for a run that
# hangs only (step_wait, start_wait). When VORNASK_WAIT_LOG names a file, each
# wait's length goes there with where it was waited for, the figures the limits
# come from (scripts/desktop-tests-under-load collects them). A wait that gives
# up says what it waited for and what the command showed at the last look.
wait_for() {
  local limit=$1
  shift
  local start=$EPOCHREALTIME end=$((SECONDS + limit)) ok=1 seen
  until "$@"; do
    ((SECONDS < end)) || { ok=0; break; }
    sleep 0.2
  done
  wait_log "$start" "${BASH_SOURCE[1]##*/}:${BASH_LINENO[0]}" "$*"
  ((ok)) && return 0
  seen=$("$@" 2>&1 | tail -c 400) || true
  echo "gave up after $limit s waiting for «$*» (${BASH_SOURCE[1]##*/}:${BASH_LINENO[0]}); it last showed: «$seen»" >&2
  return 1
}
# Runs the command and logs how long it took, as wait_for does; its status.
timed() {
  local start=$EPOCHREALTIME code=0
  "$@" || code=$?
  wait_log "$start" "${BASH_SOURCE[1]##*/}:${BASH_LINENO[0]}" "$*"
  return "$code"
}
# Appends "<ms> <where> <what>" for a wait that began at $1 (an $EPOCHREALTIME).
wait_log() {
  [ -n "${VORNASK_WAIT_LOG:-}" ] || return 0
  local ms=$(((${EPOCHREALTIME/./} - ${1/./}) / 1000))
  printf '%s %s %s\n' "$ms" "$2" "${3:0:120}" >>"$VORNASK_WAIT_LOG"
}

start_pulse() {
  local count=$1 n
  pulse="$work/pulse"
  mkdir -m 700 -p "$pulse/run"
  espeak-ng -v en -s 150 -w "$pulse/speech.wav" "${speech_words:-Vornask turns what you say into text. Testing one two three.}"
  sox -q "$pulse/speech.wav" -t raw -e signed-integer -b 16 -r 16000 -c 1 "$pulse/speech.raw"
  {
    echo "load-module module-native-protocol-unix auth-anonymous=1 socket=$pulse/run/native"
    echo "load-module module-null-sink sink_name=speakers"
    for n in $(seq 1 "$count"); do
      echo "load-module module-pipe-source source_name=pipe_mic_$n file=$pulse/mic$n.fifo format=s16le rate=16000 channels=1 source_properties='device.description=\"Pipe Mic $n\"'"
    done
    echo "set-default-source pipe_mic_1"
  } >"$pulse/pulse.pa"
  # Ready once it has run its whole script: its socket comes first, and a pipe
  # written before its microphone has made it would be an ordinary file.
  pulse_ready() { [[ $(PULSE_SERVER="unix:$pulse/run/native" pactl info 2>/dev/null) == *"Default Source: pipe_mic_1"* ]]; }
  start_until_ready PulseAudio "$work/pulse.log" "$start_wait" pulse_ready -- \
    env XDG_RUNTIME_DIR="$pulse/run" DBUS_SESSION_BUS_ADDRESS=disabled: \
    pulseaudio -n --daemonize=no --system=false --exit-idle-time=-1 --use-pid-file=no \
    -F "$pulse/pulse.pa" --log-target=stderr --log-level=error || fail "PulseAudio did not start"
  session_track "$STARTED_PID"
  export PULSE_SERVER="unix:$pulse/run/native"
}

# The process feeding each microphone's pipe, by the microphone's number.
declare -A mic_feeders=()

feed_speech() {
  ( while :; do cat "$pulse/speech.raw"; done >"$pulse/mic$1.fifo" ) 2>/dev/null &
  mic_feeders[$1]=$!
  session_track $!
}

feed_speech_live() {
  /usr/bin/python3 -c '
import sys, time
speech = open(sys.argv[1], "rb").read()
out = open(sys.argv[2], "wb")
step = 3200  # 100 ms of 16 kHz 16-bit mono
due = time.monotonic()
while True:
    for at in range(0, len(speech), step):
        out.write(speech[at:at + step])
        out.flush()
        # A writer held up while no one records does not catch up in a
        # burst afterwards: a microphone hears only the present.
        due = max(due + 0.1, time.monotonic())
        time.sleep(due - time.monotonic() if due > time.monotonic() else 0)
' "$pulse/speech.raw" "$pulse/mic$1.fifo" 2>/dev/null &
  session_track $!
}

feed_speech_on_cue() {
  mkfifo "$pulse/cue"
  exec {speech_cue}<>"$pulse/cue"
  : >"$pulse/spoken"
  /usr/bin/python3 -c '
import os, sys, time
speech = open(sys.argv[1], "rb").read()
out = open(sys.argv[2], "wb")
cue = os.open(sys.argv[3], os.O_RDONLY | os.O_NONBLOCK)
spoken = open(sys.argv[4], "a", buffering=1)
step = 3200  # 100 ms of 16 kHz 16-bit mono
silence = bytes(step)
due = time.monotonic()
pending, at = 0, None
while True:
    try:
        pending += os.read(cue, 64).count(b"\n")
    except BlockingIOError:
        pass
    if at is None and pending:
        pending, at = pending - 1, 0
    if at is None:
        out.write(silence)
    else:
        out.write(speech[at:at + step].ljust(step, b"\0"))
        at += step
        if at >= len(speech):
            at = None
            spoken.write("spoken\n")
    out.flush()
    due = max(due + 0.1, time.monotonic())
    time.sleep(max(0.0, due - time.monotonic()))
' "$pulse/speech.raw" "$pulse/mic$1.fifo" "$pulse/cue" "$pulse/spoken" 2>/dev/null &
  session_track $!
}
# The speech was heard out once more than $1 times.
spoken_more_than() { (($(wc -l <"$pulse/spoken") > $1)); }
speak_once() {
  local before
  before=$(wc -l <"$pulse/spoken")
  echo >&"$speech_cue"
  wait_for "$step_wait" spoken_more_than "$before" || fail "the microphone's speech was not heard out"
}

feed_hiss() {
  ( sox -q -n -t raw -e signed-integer -b 16 -r 16000 -c 1 - synth 3600 whitenoise vol 0.001 >"$pulse/mic$1.fifo" ) 2>/dev/null &
  mic_feeders[$1]=$!
  session_track $!
}

microphones_seen() {
  local n sources recordings feeders=""
  sources=$(pactl list short sources 2>&1 | awk '{print $2 " " $NF}' | paste -sd, -) || true
  recordings=$(pactl list short source-outputs 2>&1 | wc -l) || true
  for n in $(printf '%s\n' "${!mic_feeders[@]}" | sort -n); do
    feeders+=" mic $n $(gone "${mic_feeders[$n]}" && echo ended || echo runs);"
  done
  echo "microphones: $sources; recordings open: $recordings; feeders:$feeders"
}

start_fake_services() {
  /usr/bin/python3 "$session_here/fake_services.py" "$work/requests.log" >"$work/port" &
  session_track $!
  wait_for "$start_wait" test -s "$work/port" || fail "the loopback services did not start"
  port=$(head -1 "$work/port")
  touch "$work/requests.log"
}

# (No "| grep -q" under pipefail: grep leaving early fails the writer.)
wm_running() { [[ $(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null) == *"window id"* ]]; }
start_desktop() {
  start_private_xvfb 1600x1000x24 || fail "Xvfb did not start"
  session_track "$XVFB_PID"
  start_until_ready openbox "$work/openbox.log" "$start_wait" wm_running -- openbox || fail "openbox did not start"
  session_track "$STARTED_PID"
}

# Both walk every window, and a window destroyed during the walk, as many
# are while a program starts, ends the walk with an X error and nothing
# found; such a walk is taken again, until one goes through (or, as a stop
# for a run that hangs, for a minute).
x_tree() {
  local tree end=$((SECONDS + step_wait))
  until tree=$(xwininfo -root -tree 2>/dev/null); do
    ((SECONDS < end)) || return 1
  done
  printf '%s\n' "$tree"
}
x_search() {
  local found end=$((SECONDS + step_wait))
  for (( ; ; )); do
    found=$(xdotool search "$@" 2>"$work/x_search.err") || true
    grep -q "X Error" "$work/x_search.err" || break
    ((SECONDS < end)) || return 1
  done
  [ -z "$found" ] || printf '%s\n' "$found"
}

# The tray goes up only once the window manager is in charge: a panel that
# starts while openbox is still taking over can die of an X error.
tray_up() { [[ $(x_tree) == *'"panel"'* ]]; }
start_tray() {
  start_until_ready trayer "$work/trayer.log" "$start_wait" tray_up -- \
    trayer --edge top --align right --widthtype pixel --width 64 --height 32 || fail "the tray did not start"
  session_track "$STARTED_PID"
}

# Whether a compositor runs, as a GTK program sees it.
screen_composited() {
  /usr/bin/python3 -c 'import sys, gi; gi.require_version("Gdk", "3.0"); from gi.repository import Gdk
sys.exit(0 if Gdk.Screen.get_default().is_composited() else 1)' 2>/dev/null
}
start_compositor() {
  start_until_ready xcompmgr "$work/xcompmgr.log" "$start_wait" screen_composited -- xcompmgr ||
    fail "the compositor did not start"
  session_track "$STARTED_PID"
}

visible_zorvik_windows() { x_search --onlyvisible --class zorvik | wc -l; }
more_windows_than() { (($(visible_zorvik_windows) > $1)); }
tray_icon() { x_tree | grep -F '"Vornask · ' | awk '{print $1; exit}' || true; }
tray_icon_shown() { [ -n "$(tray_icon)" ]; }
# Clicks the tray icon and waits for its menu to be on screen. GTK shows a
# menu only once it holds the keyboard, so keys sent from then on reach it.
open_tray_menu() {
  local icon before geometry X Y WIDTH HEIGHT SCREEN
  wait_for "$step_wait" tray_icon_shown || fail "no tray icon"
  icon=$(tray_icon)
  geometry=$(xdotool getwindowgeometry --shell "$icon" 2>&1) || fail "no geometry of the tray icon: $geometry"
  eval "$geometry"
  before=$(visible_zorvik_windows)
  xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1 2>"$work/click.err" ||
    fail "clicking the tray icon failed: $(cat "$work/click.err")"
  wait_for "$step_wait" more_windows_than "$before" || fail "the tray menu did not open"
}

clipboard() { xclip -o -selection clipboard 2>/dev/null || true; }
clipboard_is() { [ "$(clipboard)" = "$1" ]; }
set_clipboard() {
  printf '%s' "$1" | xclip -selection clipboard
  wait_for "$step_wait" clipboard_is "$1" || fail "could not set the clipboard to «$1»"
}

# True once the process has ended (a child not yet waited for is a zombie).
gone() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
  [[ $state == Z* ]]
}

# The window that has the focus (0 for none), and whether it is window $1.
active_window() { xprop -root _NET_ACTIVE_WINDOW | awk '{v = $NF} END {print (v ~ /^0x/) ? v : "0"}'; }
is_active() { [ $(($(active_window))) = $(($1)) ]; }

# The main window is the window titled "Vornask" whose instance is "zorvik":
# the tray's icon window (instance "com.zorvik.win") may carry that title for a
# moment at start-up, and taken for the main window it never took the focus.
main_window() {
  local id
  for id in $(x_search --name '^Vornask$'); do
    xprop -id "$id" WM_CLASS 2>/dev/null | grep -qF '= "zorvik",' || continue
    xwininfo -id "$id" 2>/dev/null | grep -q IsViewable && { echo "$id"; return 0; }
  done
  return 1
}

# No HUD found means look again: xwininfo given no window would wait for a click.
hud_window() { x_tree | grep -F '"Vornask HUD": ("zorvik"' | awk '{print $1; exit}' || true; }
hud_mapped_state() {
  local id
  id=$(hud_window)
  [ -n "$id" ] && xwininfo -id "$id" 2>/dev/null | grep -q "Map State: $1"
}
hud_shown() { hud_mapped_state IsViewable; }
hud_hidden() { hud_mapped_state IsUnMapped; }

# Each window's commands come through a pipe, held open here from the start,
# so that a window started again (one that died as it started) reads the same pipe.
declare -A text_windows=() text_window_exes=() text_window_inputs=()
text_window_shown() {
  text_windows[$1]=$(x_search --onlyvisible --name "^$2\$" | head -1)
  [ -n "${text_windows[$1]}" ]
}
start_text_window() {
  local name=$1 title=$2 python=${3:-/usr/bin/python3} input
  mkfifo "$work/$name.in"
  exec {input}<>"$work/$name.in"
  text_window_inputs[$name]=$input
  start_until_ready "the GTK window $title" "$work/$name.log" "$start_wait" text_window_shown "$name" "$title" -- \
    "$python" "$session_here/text_window.py" "$work/$name.txt" "$title" <"$work/$name.in" ||
    fail "the GTK window $title did not show"
  session_track "$STARTED_PID"
  text_window_exes[$name]=$(basename "$(readlink "/proc/$STARTED_PID/exe")")
}
text_window_text() { cat "$work/$1.txt" 2>/dev/null || true; }
text_window_says() { [ "$(text_window_text "$1")" = "$2" ]; }
text_window_do() {
  local name=$1 before
  shift
  before=$(grep -c '^ok' "$work/$name.log" || true)
  echo "$*" >&"${text_window_inputs[$name]}"
  wait_for "$step_wait" sh -c "[ \$(grep -c '^ok' '$work/$name.log') -gt $before ]" || fail "the window $name did not take «$*»"
}
focus_text_window() {
  local id=${text_windows[$1]}
  xdotool windowactivate "$id" 2>"$work/activate.err" ||
    fail "the text window $1 could not be activated: $(cat "$work/activate.err")"
  wait_for "$step_wait" is_active "$id" || fail "the text window $1 did not take the focus (active: $(active_window))"
}

write_dictation_settings() {
  /usr/bin/python3 - "$@" <<'PY'
import json, os, sys
path, base, exe, apply_mode, history_limit, restore_ms = sys.argv[1:]
settings = {
    "stt": {"provider": "custom", "protocol": "stream", "finalPass": False, "language": "", "hotwords": "",
            "timeoutSecs": 10,
            "channels": {"custom": {"baseUrl": base, "apiKey": "test-key", "model": "whisper-1", "protocol": "stream"}}},
    "llm": {"enabled": False, "provider": "custom", "baseUrl": base, "apiKey": "test-key", "model": "chat-1",
            "temperature": 0.3, "timeoutSecs": 10, "extraBody": "", "dictationPrompt": "", "commandPrompt": ""},
    "hotkeys": {"dictation": "RAlt", "command": "RCtrl", "tapToLock": True, "escCancel": True},
    "insert": {"method": "paste", "applyMode": apply_mode, "restoreClipboard": True,
               "restoreDelayMs": int(restore_ms)},
    "general": {"inputDevice": "", "sounds": True, "maxRecordSecs": 300, "minRecordMs": 300,
                "historyLimit": int(history_limit)},
    "appearance": {"theme": "light", "markColor": "#ff8a3d", "markEffect": "fade", "showDiff": True},
    "rules": [{"name": "记事", "apps": exe, "style": "", "polish": "on", "method": "paste"}],
}
with open(path, "w", encoding="utf-8") as f:
    json.dump(settings, f, ensure_ascii=False, indent=2)
os.chmod(path, 0o600)
PY
}
