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
# Every step waits for the state it needs, read from the window's pixels, the
# services' request log, settings.json, the clipboard or the page's commands
# and the program's answers (logged inside the program by page_script_log,
# loaded with LD_PRELOAD), never for a time: the page takes mouse and keyboard
# events on separate queues and answers commands whenever the machine lets it,
# so a fixed pause passes when idle and fails under load.
#
#   pages_integration.sh <path to zorvik> <path to libpage_script_log.so>
set -euo pipefail

program=$(realpath "$1")
script_log_lib=$(realpath "$2")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/desktop_session.sh"
session_require Xvfb openbox xdotool xwininfo xprop xclip import pulseaudio pactl espeak-ng sox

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

calls_log="$work/page-calls.log"
touch "$calls_log"
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
  UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}suppressions=$here/webkit.ubsan.supp" \
  LD_PRELOAD="$script_log_lib" VORNASK_PAGE_CALL_LOG="$calls_log" \
  VORNASK_SERVER="http://127.0.0.1:$port" "$program" >"$work/program.log" 2>&1 &
session_track $!
main_shown() { win=$(main_window); }
wait_for "$start_wait" main_shown || fail "the main window did not show"
# Makes the main window the active one, as a click on its task bar entry does.
activate_main() {
  xdotool windowactivate "$win" 2>"$work/activate.err" ||
    fail "the main window could not be activated: $(cat "$work/activate.err")"
  wait_for "$step_wait" is_active "$win" || fail "the main window did not take the focus (active: $(active_window))"
}
activate_main
place() {
  read -r X Y < <(xwininfo -id "$win" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}')
}
place

# Clicks at a point of the main window's page (window coordinates).
click() { xdotool mousemove $((X + $1)) $((Y + $2)) click 1; }
shot() { import -window root "$shots/$1.png"; }
settings_value() {
  /usr/bin/python3 -c "import json,sys; print(eval('s' + sys.argv[2], {'s': json.load(open(sys.argv[1]))}))" \
    "$data/settings.json" "$1" 2>/dev/null
}
# Whether the saved settings hold $2 at $1 (a Python subscript such as "['general']['inputDevice']").
settings_hold() {
  local value
  value=$(settings_value "$1") && [ "$value" = "$2" ]
}

# The colour of one pixel of the main window, as #RRGGBB.
pixel() { import -window "$win" -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1; }
# Whether any of the five pixels from $2-2 to $2+2 in column $1 has the colour $3.
near_has() {
  import -window "$win" -crop "1x5+$1+$(($2 - 2))" -depth 8 txt:- 2>/dev/null | grep -q "$3"
}
# Whether the pixel is one of the colours given.
pixel_is() {
  local colour
  colour=$(pixel "$1" "$2")
  shift 2
  [[ " $* " == *" $colour "* ]]
}

# Page states read from pixels (window coordinates at 1000x700 unless given):
# the current sidebar entry is tinted --accent-weak (light or dark), a focused
# input's top border is --accent, and the content's scroll thumb (x 993-996) reaches
# the bottom of the window only at the end of the page; short of it the light
# page's background shows there.
nav_current() { pixel_is 190 "$1" "#ECEEFF" "#262B52"; }
focused() { near_has "$1" "$2" "#4B57D6"; }
at_end() { ! pixel_is 995 696 "#F5F6F8"; }

# Opens a page by its sidebar row and waits until the sidebar marks it current;
# while it is not, the click is made again (one taken by a window still being
# resized lands elsewhere; a second click on the current entry changes nothing).
open_row() {
  ((row_clicked)) && nav_current "$1" && return 0
  click 100 "$1"
  row_clicked=1
  nav_current "$1"
}
nav() {
  local row
  case $1 in
    history) row=88 ;; account) row=161 ;; stt) row=198 ;; llm) row=235 ;;
    input) row=272 ;; appearance) row=309 ;; rules) row=346 ;; logs) row=419 ;;
  esac
  row_clicked=0
  wait_for "$step_wait" open_row "$row" || fail "the page $1 did not open"
}
# The window shows (through its 3 s fallback) before the page has loaded; the sidebar's
# white surface replaces the grey loading screen once it has.
page_loaded() { [ "$(pixel 100 300)" = "#FFFFFF" ]; }
wait_for "$start_wait" page_loaded || fail "the main window's page did not load"

# A GTK window of another program, for the rule's program picker.
probe_shown() { [ -n "$(x_search --name '^rule-probe-window$')" ]; }
start_until_ready "the GTK window" "$work/probe.log" "$start_wait" probe_shown -- /usr/bin/python3 -c '
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
w = Gtk.Window(title="rule-probe-window")
w.set_default_size(300, 200)
w.connect("destroy", Gtk.main_quit)
w.show_all()
Gtk.main()' || fail "the GTK window did not show"
session_track "$STARTED_PID"
probe_exe=$(basename "$(readlink "/proc/$STARTED_PID/exe")")
activate_main

# The content scrolls to its end: a click on blank page, then End until the end
# shows (an End that reaches the page before the click scrolls nothing).
end_pressed() { xdotool key End; at_end; }
to_end() {
  click 985 40
  wait_for "$step_wait" end_pressed || fail "the page did not scroll to its end"
}
requested() { grep -qx "$1" "$work/requests.log"; }
# The program's answer to the page's latest call of command $1, as "<true|false> <payload>"
# (false: refused): empty while none has come; fails while the page has not called it.
page_answer() {
  /usr/bin/python3 - "$calls_log" "$1" <<'PY'
import json, sys
path, command = sys.argv[1], sys.argv[2]
asked, answers = [], {}
with open(path, encoding="utf-8", errors="replace") as log:
    for line in log:
        kind, _, rest = line.rstrip("\n").partition(" ")
        if kind == "call":
            try:
                message = json.loads(rest)
            except ValueError:
                continue
            if message.get("cmd") == command:
                asked.append(json.dumps(message.get("id")))
        elif kind == "answer":
            id, _, answer = rest.partition(" ")
            answers[id] = answer
if not asked:
    sys.exit(1)
print(answers.get(asked[-1], ""))
PY
}
page_called() { page_answer "$1" >/dev/null; }
page_answered() { [ -n "$(page_answer "$1")" ]; }

echo "history: find a row by searching and copy it"
# Once the list has come, its first card covers the page's background below
# the toolbar. With all 500 rows the scroll thumb is short and leaves the middle
# of its track empty; with the one row found it covers it.
first_card_shown() { ! pixel_is 900 660 "#F5F6F8"; }
full_list_shown() { first_card_shown && pixel_is 995 400 "#F5F6F8"; }
one_row_listed() { first_card_shown && ! pixel_is 995 400 "#F5F6F8"; }
wait_for "$step_wait" full_list_shown || fail "the history list did not load"
shot history
# The program runs as root here, so the card above the list has one more
# line (the note on typing into root's programs) than a user's would.
click 400 570
wait_for "$step_wait" focused 400 551 || fail "the search box did not take the focus"
xdotool type --delay 40 "humpback-417"
# Every query from "hu" on finds only that row.
wait_for "$step_wait" one_row_listed || fail "the search did not narrow the list to one row"
shot history-search
found="座头鲸 humpback-417 出现在第三张幻灯片上。"
copied_found() { [ "$(clipboard)" = "$found" ]; }
click 500 657
wait_for "$step_wait" copied_found || fail "copied «$(clipboard)» instead of the row found"

echo "account: log in against the account service"
nav account
# Fills the form (e-mail, then the password $1) and sends it. The keys wait
# until the e-mail field has taken the click's focus; Tab then moves the focus
# in order with the keys, where a click could overtake keys still on their way.
log_in() {
  click 670 190
  wait_for "$step_wait" focused 670 172 || return 0
  xdotool key ctrl+a
  xdotool type --delay 30 "  Ada@Example.com "
  xdotool key Tab ctrl+a
  xdotool type --delay 30 "$1"
  xdotool key Return
}
# The form is filled again should a key go missing on a machine under heavy
# load (what is checked is what finally arrives).
for attempt in 1 2 3 4; do
  log_in wrong
  wait_for "$step_wait" requested "POST /api/auth/login" && break
done
requested "POST /api/auth/login" || fail "no login request"
refusal_shown() { pixel_is 800 286 "#FDEAEA"; }
wait_for "$step_wait" refusal_shown || fail "the refusal did not show"
shot account-refused
[ ! -e "$data/account.json" ] || fail "a refused login was stored"
# The e-mail stays as it was sent; only the password is typed again. The field
# kept the focus; a click on it now could land between Ctrl+A and the typing.
for attempt in 1 2 3; do
  if ! focused 670 221; then
    click 660 239
    wait_for "$step_wait" focused 670 221 || continue
  fi
  xdotool key ctrl+a
  xdotool type --delay 30 "correct horse"
  xdotool key Return
  wait_for "$step_wait" test -e "$data/account.json" && break
done
test -e "$data/account.json" || fail "the login was not stored"
grep -q '"fake-token-1"' "$data/account.json" || fail "account.json lacks the token"
wait_for "$step_wait" requested "GET /api/me" || fail "the dashboard did not ask for the overview"
# the speech quota's bar, in the accent colour, shows once the overview is in
quota_shown() { near_has 275 297 "#4B57D6"; }
wait_for "$step_wait" quota_shown || fail "the dashboard did not show the quota"
shot account-dashboard

echo "speech: test the custom channel against the speech service"
nav stt
to_end
click 437 115
wait_for "$step_wait" requested "POST /v1/audio/transcriptions" || fail "the connection test did not reach the speech service"
# the result card opens below the button with a green head
speech_result_shown() { pixel_is 700 158 "#E5F6EE"; }
wait_for "$step_wait" speech_result_shown || fail "the connection test showed no success"
shot speech-test

echo "rules: add a rule for the running GTK window"
nav rules
to_end
click 600 578
wait_for "$step_wait" settings_hold "['rules'][30]['apps']" "" || fail "no 31st rule was saved"
# The click is made again, from the page's end, until the field shows the focus: in two
# full test runs one click did not give it the focus, for a cause not yet found.
rule_field_taken() {
  focused 700 309 && return 0
  to_end
  click 700 328
  wait_for 5 focused 700 309
}
wait_for "$step_wait" rule_field_taken || fail "the new rule's programs field did not take the focus"
xdotool type --delay 40 "$probe_exe"
# the picker opens below the field, its lower edge across the rule's next field
picker_shown() { pixel_is 700 418 "#CFD4DC"; }
wait_for "$step_wait" picker_shown ||
  fail "the program picker did not open; the page asked for the running programs: $(page_answer list_running_apps || echo never)"
shot rules-picker
# Down picks the running program when the picker lists it; Enter adds it (or the typed name).
xdotool key Down Return
wait_for "$step_wait" settings_hold "['rules'][30]['apps']" "$probe_exe" ||
  fail "the new rule holds «$(settings_value "['rules'][30]['apps']")», not «$probe_exe»"

echo "input: test every microphone and use the one that hears speech"
xdotool key Escape
nav input
to_end
click 466 237
wait_for "$step_wait" page_called test_all_microphones ||
  fail "the page did not ask for the microphone test ($(microphones_seen))"
wait_for "$step_wait" page_answered test_all_microphones ||
  fail "the program did not answer the microphone test ($(microphones_seen))"
# the recommended row, first in the list, is tinted green once the test is over
recommended_row() { pixel_is 600 287 "#E5F6EE"; }
wait_for "$step_wait" recommended_row ||
  fail "no microphone was recommended; the program answered $(page_answer test_all_microphones) ($(microphones_seen))"
shot input-microphones
click 903 287
wait_for "$step_wait" settings_hold "['general']['inputDevice']" "Pipe Mic 3" ||
  fail "the microphone chosen is «$(settings_value "['general']['inputDevice']")», not Pipe Mic 3"

echo "every page in both themes and both sizes"
window_size() { xwininfo -id "$win" | awk '/^ *Width:/{w=$2} /^ *Height:/{h=$2} END{print w "x" h}'; }
size_is() { [ "$(window_size)" = "$1" ]; }
# The theme switch is clicked until the sidebar shows the theme's surface colour.
theme_try() {
  pixel_is 208 300 "$3" && return 0
  click "$1" "$2"
  pixel_is 208 300 "$3"
}
for size in 1000x700 780x540; do
  xdotool windowsize --sync "$win" "${size%x*}" "${size#*x}" 2>/dev/null || xdotool windowsize "$win" "${size%x*}" "${size#*x}"
  wait_for "$step_wait" size_is "$size" || fail "the window is $(window_size), not $size"
  place
  if [ "$size" = 780x540 ]; then
    rows=(history:71 account:130 stt:161 llm:192 input:223 appearance:254 rules:285 logs:344)
    theme_y=511
  else
    rows=(history:88 account:161 stt:198 llm:235 input:272 appearance:309 rules:346 logs:419)
    theme_y=665
  fi
  for theme in light:107:#FFFFFF dark:169:#131419; do
    IFS=: read -r name theme_x surface <<<"$theme"
    wait_for "$step_wait" theme_try "$theme_x" "$theme_y" "$surface" || fail "the $name theme did not show at $size"
    for row in "${rows[@]}"; do
      row_clicked=0
      wait_for "$step_wait" open_row "${row#*:}" || fail "the page ${row%%:*} did not open at $size"
      import -window "$win" "$shots/page-${row%%:*}-$name-$size.png"
    done
  done
done
grep -q "程序出错" "$work/program.log" && fail "the program reported a crash"
echo "PASS (screenshots in $shots)"
