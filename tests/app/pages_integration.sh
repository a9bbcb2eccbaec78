#!/usr/bin/env bash
# The settings pages in the real program, driven as a person would with the
# mouse and keyboard on a private X server (Xvfb with openbox), with a private
# PulseAudio of five pipe-source microphones, loopback account and speech
# services, 30 rules and a history of 500 rows:
#   - logs in against the account service,
#   - runs the connection test of the speech channel against the speech service,
#   - adds a rule for a GTK window that is running,
#   - finds a history row by searching and copies it,
#   - tests every microphone and switches to the one that hears speech;
# then shows every page in both themes at 1000x700 and 780x540.
# Screenshots go to $VORNASK_SHOTS when set (kept), else to a temporary folder.
#
#   pages_integration.sh <path to zorvik>
set -euo pipefail

program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/desktop_session.sh"
session_require Xvfb openbox xdotool xwininfo xprop xclip import pulseaudio espeak-ng sox

session_begin pages
shots=${VORNASK_SHOTS:-$work/shots}
mkdir -p "$shots"

# --- microphones: five pipes, the third of which hears speech ------------------------------
start_pulse 5
# Pipe 3 speaks without end; the others hear a steady hiss or nothing at all.
feed_speech 3
feed_hiss 1
feed_hiss 2

# --- services and data ------------------------------------------------------------------------
start_fake_services
data="$XDG_CONFIG_HOME/com.zorvik.win"
/usr/bin/python3 "$here/seed_pages_data.py" "$data" "http://127.0.0.1:$port/v1"

# --- desktop ----------------------------------------------------------------------------------
start_desktop

UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}suppressions=$here/webkit.ubsan.supp" \
  VORNASK_SERVER="http://127.0.0.1:$port" "$program" >"$work/program.log" 2>&1 &
session_track $!
wait_for 120 main_window >/dev/null || fail "the main window did not show"
win=$(main_window)
xdotool windowactivate --sync "$win" 2>/dev/null || true
place() {
  read -r X Y < <(xwininfo -id "$win" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}')
}
place

# Clicks at a point of the main window's page (window coordinates).
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; sleep 0.3; }
shot() { import -window root "$shots/$1.png"; }
nav() {
  local row
  case $1 in
    history) row=88 ;; account) row=161 ;; stt) row=198 ;; llm) row=235 ;;
    input) row=272 ;; appearance) row=309 ;; rules) row=346 ;; logs) row=419 ;;
  esac
  click 100 "$row"
  sleep 0.8
}
settings_value() {
  /usr/bin/python3 -c "import json,sys; print(eval('s' + sys.argv[2], {'s': json.load(open(sys.argv[1]))}))" \
    "$data/settings.json" "$1"
}

# The colour of one pixel of the main window, as #RRGGBB.
pixel() { import -window "$win" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1; }
# The window shows (through its 3 s fallback) before the page has loaded; the sidebar's
# white surface replaces the grey loading screen once it has.
page_loaded() { [ "$(pixel 100 300)" = "#FFFFFF" ]; }
wait_for 120 page_loaded || fail "the main window's page did not load"
sleep 1

# A GTK window of another program, for the rule's program picker.
/usr/bin/python3 -c '
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
w = Gtk.Window(title="rule-probe-window")
w.set_default_size(300, 200)
w.connect("destroy", Gtk.main_quit)
w.show_all()
Gtk.main()' >"$work/probe.log" 2>&1 &
probe=$!
session_track "$probe"
wait_for 20 sh -c 'xdotool search --name "^rule-probe-window$" >/dev/null' || fail "the GTK window did not show"
probe_exe=$(basename "$(readlink "/proc/$probe/exe")")
xdotool windowactivate --sync "$win" 2>/dev/null || true
sleep 1

# The content scrolls to its end: a click on blank page, then End.
to_end() { click 985 40; xdotool key End; sleep 1; }
requested() { grep -qx "$1" "$work/requests.log"; }

echo "history: find a row by searching and copy it"
shot history
# The program runs as root here, so the card above the list has one more
# line (the note on typing into root's programs) than a user's would.
click 400 570
xdotool type --delay 40 "humpback-417"
sleep 1.5
shot history-search
click 500 657
copied=$(xclip -o -selection clipboard 2>/dev/null || true)
[ "$copied" = "座头鲸 humpback-417 出现在第三张幻灯片上。" ] || fail "copied «$copied» instead of the row found"

echo "account: log in against the account service"
nav account
# Fills the form (e-mail, then the password $1) and sends it; $2 is the number
# of the attempt.
log_in() {
  click 670 190
  xdotool key ctrl+a
  xdotool type --delay 30 "  Ada@Example.com "
  # The page takes its keys after the X server does; let them all land before
  # the click moves the focus. A loaded machine lags further behind, so each
  # new attempt waits longer.
  sleep $((2 * $2 - 1))
  click 660 239
  xdotool key ctrl+a
  xdotool type --delay 30 "$1"
  xdotool key Return
}
# A heavily loaded machine can lose a key between the X server and the page;
# the form is then filled again (what is checked is what finally arrives).
for attempt in 1 2 3 4; do
  log_in wrong "$attempt"
  wait_for 30 requested "POST /api/auth/login" && break
done
requested "POST /api/auth/login" || fail "no login request"
sleep 1
shot account-refused
[ ! -e "$data/account.json" ] || fail "a refused login was stored"
# The e-mail stays as it was sent; only the password is typed again.
for attempt in 1 2 3; do
  click 660 239
  xdotool key ctrl+a
  xdotool type --delay 30 "correct horse"
  xdotool key Return
  wait_for 30 test -e "$data/account.json" && break
done
test -e "$data/account.json" || fail "the login was not stored"
grep -q '"fake-token-1"' "$data/account.json" || fail "account.json lacks the token"
wait_for 30 requested "GET /api/me" || fail "the dashboard did not ask for the overview"
sleep 1
shot account-dashboard

echo "speech: test the custom channel against the speech service"
nav stt
xdotool mousemove $((X + 600)) $((Y + 300))
for _ in 1 2 3 4 5; do xdotool click 5; done
sleep 1
click 437 429
wait_for 30 requested "POST /v1/audio/transcriptions" || fail "the connection test did not reach the speech service"
sleep 1.5
shot speech-test

echo "rules: add a rule for the running GTK window"
nav rules
to_end
click 600 578
sleep 0.5
xdotool key End
sleep 1
click 700 328
sleep 0.8
xdotool type --delay 40 "$probe_exe"
sleep 2
shot rules-picker
# Down picks the running program when the picker lists it; Enter adds it (or the typed name).
xdotool key Down Return
sleep 1.5
apps=$(settings_value "['rules'][30]['apps']") || fail "no 31st rule was saved"
[ "$apps" = "$probe_exe" ] || fail "the new rule holds «$apps», not «$probe_exe»"

echo "input: test every microphone and use the one that hears speech"
xdotool key Escape
nav input
to_end
click 466 237
# the recommended row, first in the list, is tinted green once the test is over
recommended_row() { [ "$(pixel 600 287)" = "#E5F6EE" ]; }
wait_for 60 recommended_row || fail "no microphone was recommended"
sleep 0.5
shot input-microphones
click 903 287
sleep 1.5
device=$(settings_value "['general']['inputDevice']")
[ "$device" = "Pipe Mic 3" ] || fail "the microphone chosen is «$device», not Pipe Mic 3"

echo "every page in both themes and both sizes"
for size in 1000x700 780x540; do
  xdotool windowsize --sync "$win" "${size%x*}" "${size#*x}" 2>/dev/null || xdotool windowsize "$win" "${size%x*}" "${size#*x}"
  sleep 1
  place
  if [ "$size" = 780x540 ]; then
    rows=(history:71 account:130 stt:161 llm:192 input:223 appearance:254 rules:285 logs:344)
    theme_y=511
  else
    rows=(history:88 account:161 stt:198 llm:235 input:272 appearance:309 rules:346 logs:419)
    theme_y=665
  fi
  for theme in light:107 dark:169; do
    click "${theme#*:}" "$theme_y"
    for row in "${rows[@]}"; do
      click 100 "${row#*:}"
      sleep 0.8
      import -window "$win" "$shots/page-${row%%:*}-${theme%%:*}-$size.png"
    done
  done
done
grep -q "程序出错" "$work/program.log" && fail "the program reported a crash"
echo "PASS (screenshots in $shots)"
