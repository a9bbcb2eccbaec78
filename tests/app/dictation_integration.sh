#!/usr/bin/env bash
# Dictation from end to end in the real program, on a private X server (Xvfb
# with openbox) with a private PulseAudio whose microphone hears espeak-ng
# speech, against loopback speech and chat services (batch and realtime), into
# a GTK text window that holds the focus. The hotkeys are held through XTest as
# a keyboard holds them. It checks what the user sees and keeps:
#   - hold Right Alt, speak, release: the service's transcript, polished as the
#     window's rule asks, lands in the window; the HUD went recording → working
#     → done; a history row; the user's clipboard is back; once the HUD has
#     been down a while, the pages' web process gives back what its engine
#     keeps lazily;
#   - the realtime service failing: the whole recording is uploaded instead;
#   - a 1920x1200 picture copied in a GTK program: every form GTK has of it
#     comes back after the paste, byte for byte;
#   - Right Alt held for over a minute, during which X sends nothing of it:
#     the text still lands;
#   - Right Ctrl with a word selected: the model's rewrite replaces the word;
#   - Esc while recording: nothing is inserted, nothing is kept;
#   - a tap of Right Alt locks the recording, the next tap ends it;
#   - the main window's record button, through the page bridge: the text comes
#     back to the page, nothing is inserted;
#   - quitting from the tray hands the user's clipboard, which the program
#     serves since it put it back, to a clipboard manager, so it outlives the
#     program; with no manager running, quitting says so and ends at once;
#     SIGTERM takes the same quit;
#   - confirm mode: the review window opens with the focus and its number, the
#     row is kept at once, and Enter puts the text into the window;
#   - SIGTERM while a paste waits to put the clipboard back: the user's
#     clipboard reaches the manager and the row is kept; SIGTERM while
#     recording: the recording is dropped with one line in the log.
# What the pages were told is read from a log that page_script_log writes
# inside the program (loaded with LD_PRELOAD); the program itself has no hook.
#
#   dictation_integration.sh <path to zorvik> <path to xtest_key> <path to libpage_script_log.so>
#                            <path to fake_clipboard_manager>
set -euo pipefail

program=$(realpath "$1")
xtest_key=$(realpath "$2")
script_log_lib=$(realpath "$3")
clipboard_manager=$(realpath "$4")
here=$(cd "$(dirname "$0")" && pwd)
source "$here/desktop_session.sh"
session_require Xvfb openbox trayer xdotool xwininfo xprop xclip import pulseaudio pactl espeak-ng sox

session_begin dictation
shots=${VORNASK_SHOTS:-$work/shots}
mkdir -p "$shots"
session_logs=(program requests pulse window trayer manager)

# --- microphone, services, desktop -------------------------------------------------------------
start_pulse 1
feed_speech_live 1
export FAKE_TRANSCRIPT="今天下午三点开会" FAKE_POLISHED="今天下午三点开会。" FAKE_REWRITE="周二"
start_fake_services
start_desktop
start_tray

# --- the window dictated into -------------------------------------------------------------------
start_text_window window dictation-target
target_exe=${text_window_exes[window]}
window_text() { text_window_text window; }
window_says() { text_window_says window "$1"; }
window_do() { text_window_do window "$@"; }
focus_target() { focus_text_window window; }

# --- settings: the loopback services, a rule that polishes for the window's program ----------------
data="$XDG_CONFIG_HOME/com.zorvik.win"
mkdir -p -m 700 "$data"
# $1: how a result is applied ("auto" inserts it, "confirm" offers it for review first).
# The clipboard is put back after the longest restore delay the settings page
# offers: a window on a loaded machine reads a paste late, and what it pastes
# must not depend on how late.
# $2: the restore delay in ms, 3000 unless given.
write_settings() {
  write_dictation_settings "$data/settings.json" "http://127.0.0.1:$port/v1" "$target_exe" "$1" 1000 "${2:-3000}"
}
write_settings auto

# --- the program ----------------------------------------------------------------------------------
events_log="$work/page-events.log"
touch "$events_log"
start_program() {
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}suppressions=$here/webkit.ubsan.supp" \
    LD_PRELOAD="$script_log_lib" VORNASK_PAGE_SCRIPT_LOG="$events_log" \
    VORNASK_SERVER="http://127.0.0.1:9" "$program" >>"$work/program.log" 2>&1 &
  program_pid=$!
  session_track "$program_pid"
  started() { (($(grep -c "\[INFO\] Vornask 0.1.0 已启动 · 听写 RAlt · 改写 RCtrl" "$work/program.log") > $1)); }
  wait_for "$step_wait" started "$1" || fail "no start-up line"
  main_shown() { main=$(main_window); }
  wait_for "$start_wait" main_shown || fail "the main window did not show"
  # The window manager may hand a new window the focus a moment after mapping
  # it, and focus moved elsewhere before then would be taken back; or, as its
  # focus-stealing rules weigh the windows' times, not at all. Asked for, the
  # focus goes to the main window either way, and the steps after start from it.
  # Once under load a single request left the focus elsewhere for the whole
  # wait, so it is asked for again every few seconds until it is there.
  xdotool windowactivate "$main" 2>"$work/activate.err" ||
    fail "the main window could not be activated: $(cat "$work/activate.err")"
  local next_ask=$((SECONDS + 3))
  main_focused() {
    is_active "$main" && return 0
    if ((SECONDS >= next_ask)); then
      xdotool windowactivate "$main" 2>/dev/null || true
      next_ask=$((SECONDS + 3))
    fi
    echo "active: $(active_window), main window: $main"
    return 1
  }
  wait_for "$step_wait" main_focused || fail "the main window did not take the focus"
}
start_program 0

# The payloads of event $1 sent since line $2 of the page log, one compact JSON a line.
events_since() {
  /usr/bin/python3 - "$events_log" "$2" "$1" <<'PY'
import json, sys
path, start, name = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(path, encoding="utf-8") as f:
    lines = f.read().split("\n")[start:]
for line in lines:
    fields = line.split(" ", 2)
    if len(fields) < 3:
        continue
    event, payload = fields[1], fields[2]
    if event == name:
        print(json.dumps(json.loads(payload), ensure_ascii=False, separators=(",", ":")))
PY
}
mark() { wc -l <"$events_log"; }
# The HUD phases since a mark, in order, one line.
phases_since() { events_since hud-state "$1" | /usr/bin/python3 -c 'import json,sys; print(" ".join(json.loads(l)["phase"] for l in sys.stdin))'; }
hud_reached() { [[ " $(phases_since "$1") " == *" $2 "* ]]; }
# About two seconds of speech: the HUD's level reports come at most every 40 ms.
heard_enough() { (($(events_since audio-level "$1" | wc -l) >= 50)); }
history_rows() {
  /usr/bin/python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("select count(*) from history").fetchone()[0])' "$data/history.db"
}
last_row() {
  /usr/bin/python3 -c '
import sqlite3, sys
row = sqlite3.connect(sys.argv[1]).execute(
    "select mode, app_exe, raw_text, final_text, selection, status, error from history order by id desc limit 1").fetchone()
print("|".join(str(v) for v in row) if row else "")' "$data/history.db"
}
rows_above() { (($(history_rows) > $1)); }
last_mode_is() { [ "$(last_row | cut -d'|' -f1)" = "$1" ]; }
requested_since() { tail -n +"$(($1 + 1))" "$work/requests.log" | grep -q "$2"; }
# The program serves the clipboard it put back, offering it to a clipboard manager.
serves_clipboard() { [ "$(xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -c SAVE_TARGETS)" = 1 ]; }
start_clipboard_manager() {
  "$clipboard_manager" >"$work/manager.log" 2>&1 &
  manager_pid=$!
  session_track "$manager_pid"
  wait_for "$step_wait" grep -q ready "$work/manager.log" || fail "the clipboard manager did not start"
}
stop_clipboard_manager() {
  kill "$manager_pid"
  wait "$manager_pid" 2>/dev/null || true
}
# Holds key $1 while the microphone hears speech and the HUD records, then lets go.
dictate_holding() {
  local key=$1 since=$2
  "$xtest_key" down "$key"
  wait_for "$step_wait" hud_reached "$since" recording || { "$xtest_key" up "$key"; fail "holding $key did not start a recording (HUD: $(phases_since "$since"))"; }
  wait_for "$step_wait" heard_enough "$since" || { "$xtest_key" up "$key"; fail "the recording heard nothing"; }
  "$xtest_key" up "$key"
}
# The phases of one finished dictation: recording first, then working, then done.
expect_hud_road() {
  local phases
  phases=$(phases_since "$1")
  [[ $phases =~ ^recording( [a-z]+)*\ working( working)*\ done$ ]] || fail "the HUD went «$phases»"
}

# --- 1. hold Right Alt, speak, release: realtime recognition, polished by the rule -----------------
echo "dictation: hold Right Alt while the microphone hears speech"
focus_target
set_clipboard "the user's own clipboard"
rows=$(history_rows)
since=$(mark)
requests=$(wc -l <"$work/requests.log")
dictate_holding Alt_R "$since"
wait_for "$step_wait" window_says "今天下午三点开会。" || fail "the window holds «$(window_text)»"
wait_for "$step_wait" hud_reached "$since" done || fail "the HUD never showed done ($(phases_since "$since"))"
expect_hud_road "$since"
done_state=$(events_since hud-state "$since" | tail -1)
[ "$done_state" = '{"phase":"done","mode":"dictation","text":"今天下午三点开会。","detail":"已输入","raw":"今天下午三点开会","scene":"记事"}' ] ||
  fail "the HUD's last state was $done_state"
requested_since "$requests" "^WS /v1/audio/transcriptions/stream?key=test-key&sr=16000$" || fail "no realtime stream"
requested_since "$requests" "^POST /v1/chat/completions$" || fail "no polishing request"
! requested_since "$requests" "^POST /v1/audio/transcriptions$" || fail "the recording was uploaded although the stream answered"
wait_for "$step_wait" rows_above "$rows" ||
  fail "no history row"
[ "$(last_row)" = "dictation|$target_exe|今天下午三点开会|今天下午三点开会。||ok|" ] || fail "the history row is «$(last_row)»"
wait_for "$step_wait" clipboard_is "the user's own clipboard" || fail "the clipboard holds «$(clipboard)», not the user's"
import -window root "$shots/dictation-done.png"
# Once the HUD has been down a while, the pages' web process is asked to give
# back the garbage and caches its engine keeps, and answers what it did.
wait_for "$step_wait" hud_hidden || fail "the HUD stayed on screen after the dictation"
released_memory() { grep -q "\[INFO\] 网页进程已交还闲置内存（collected+released，[0-9]* ms）" "$work/program.log"; }
wait_for "$step_wait" released_memory ||
  fail "the web process gave no memory back: «$(grep "网页进程" "$work/program.log" || true)»"

# --- 2. the realtime service fails: the whole recording is uploaded ---------------------------------
echo "dictation: the realtime service fails after the audio"
echo error >"$work/requests.log.ws"
window_do set ""
focus_target
since=$(mark)
requests=$(wc -l <"$work/requests.log")
dictate_holding Alt_R "$since"
wait_for "$step_wait" window_says "今天下午三点开会。" || fail "after the stream failed the window holds «$(window_text)»"
requested_since "$requests" "^WS stop$" || fail "the stream was not ended"
requested_since "$requests" "^POST /v1/audio/transcriptions$" || fail "the recording was not uploaded after the stream failed"
rm -f "$work/requests.log.ws"
wait_for "$step_wait" clipboard_is "the user's own clipboard" || fail "the clipboard holds «$(clipboard)», not the user's"

# --- 2b. a picture copied in a GTK program comes back -----------------------------------------------
# GTK offers a picture in 14 forms, encodes each anew when it is asked for it
# (a smooth picture here, quick to encode however loaded the machine), and
# refuses the 8 icon forms of a picture over 256 pixels. Once the picture's
# program has gone, the clipboard is what this program put back: every form
# GTK had, as GTK gave it (but for any byte GTK itself gives differently from
# one request to the next), and none that it refused.
echo "dictation: a GTK program's 1920x1200 picture on the clipboard"
picture="$work/picture"
mkdir -p "$picture"
/usr/bin/python3 "$here/../platform/x11/insertion/clients/gtk_picture.py" "$picture/copied" 1920 1200 0 \
  >"$work/picture.log" 2>&1 &
picture_pid=$!
session_track "$picture_pid"
wait_for "$start_wait" test -s "$picture/copied" || fail "the GTK program did not copy its picture: $(cat "$work/picture.log")"
clipboard_forms() { xclip -o -selection clipboard -t TARGETS 2>/dev/null | grep -vxE 'TARGETS|MULTIPLE|TIMESTAMP|SAVE_TARGETS' || true; }
gtk_forms=$(clipboard_forms)
[ "$(wc -w <<<"$gtk_forms")" = 14 ] || fail "the GTK program offers «$gtk_forms»"
for form in $gtk_forms; do
  for read in 1 2; do
    xclip -o -selection clipboard -t "$form" >"$picture/${form//\//_}.gtk$read" 2>/dev/null ||
      rm -f "$picture/${form//\//_}.gtk$read"
  done
done
window_do set ""
focus_target
since=$(mark)
dictate_holding Alt_R "$since"
wait_for "$step_wait" window_says "今天下午三点开会。" || fail "with a picture on the clipboard the window holds «$(window_text)»"
kill "$picture_pid"
wait "$picture_pid" 2>/dev/null || true
picture_back() { [[ $'\n'"$(clipboard_forms)"$'\n' == *$'\nimage/png\n'* ]]; }
wait_for "$step_wait" picture_back || fail "the picture was not put back: the clipboard offers «$(clipboard_forms)»"
for form in $(clipboard_forms); do
  [[ $'\n'"$gtk_forms"$'\n' == *$'\n'"$form"$'\n'* ]] || fail "the clipboard put back offers $form, which GTK did not"
  xclip -o -selection clipboard -t "$form" >"$picture/${form//\//_}.back" || fail "the picture's $form could not be read back"
done
# One line a form: "kept" (the same bytes as GTK's, but where GTK's own two
# answers differ, or where GTK writes nothing), "left out" (GTK refused it
# and it is not offered), or what is wrong with it. GTK's TIFF (libtiff's,
# in one strip) has its directory at an even offset, and the byte before it,
# when the data ends one short, is never written: two answers may differ
# there or happen to agree.
compared=$(/usr/bin/python3 - "$picture" $gtk_forms <<'PY'
import os, struct, sys
folder, forms = sys.argv[1], sys.argv[2:]
def read(name):
    path = os.path.join(folder, name)
    return open(path, "rb").read() if os.path.exists(path) else None
def tiff_padding(tiff):
    if tiff[:4] != b"II*\0":
        return None
    directory = struct.unpack_from("<I", tiff, 4)[0]
    strip = {}
    for i in range(struct.unpack_from("<H", tiff, directory)[0]):
        tag, kind, count = struct.unpack_from("<HHI", tiff, directory + 2 + 12 * i)
        if count == 1 and tag in (273, 279):
            strip[tag] = struct.unpack_from("<H" if kind == 3 else "<I", tiff, directory + 10 + 12 * i)[0]
    return directory - 1 if len(strip) == 2 and strip[273] + strip[279] + 1 == directory else None
for form in forms:
    base = form.replace("/", "_")
    first, second, back = read(base + ".gtk1"), read(base + ".gtk2"), read(base + ".back")
    if first is None or second is None:
        verdict = "left out" if back is None else "offered back, though GTK refused it"
    elif back is None:
        verdict = f"not offered back ({len(first)} bytes from GTK)"
    elif not len(first) == len(second) == len(back):
        verdict = f"{len(first)} and {len(second)} bytes from GTK, {len(back)} back"
    else:
        unwritten = tiff_padding(first) if form == "image/tiff" else None
        wrong = sum(1 for i, (a, b, c) in enumerate(zip(first, second, back)) if a == b and c != a and i != unwritten)
        varies = sum(1 for a, b in zip(first, second) if a != b)
        verdict = "kept" if not wrong else f"{wrong} of {len(back)} bytes differ"
        if varies:
            verdict += f" ({varies} bytes vary between GTK's own answers)"
    print(f"{form} {verdict}")
PY
)
echo "$compared"
icon_forms=" image/x-icon image/x-ico image/x-win-bitmap image/vnd.microsoft.icon application/ico image/ico image/icon text/ico "
while read -r form verdict; do
  if [[ $icon_forms == *" $form "* ]]; then
    [ "$verdict" = "left out" ] || fail "the picture's icon form $form: $verdict"
  else
    [[ $verdict == kept* ]] || fail "the picture's form $form: $verdict"
  fi
done <<<"$compared"
if grep -q "改为模拟键入\|剪贴板没能完整读出\|读取剪贴板超时" "$work/program.log"; then fail "the picture was not saved whole: $(grep "剪贴板" "$work/program.log")"; fi
set_clipboard "the user's own clipboard"

# --- 3. command mode rewrites the selected word -----------------------------------------------------
echo "command: hold Right Ctrl with a word selected"
# The program waits half a second for the window to copy its selection; a
# window on a loaded machine can copy later, and the program then says so and
# inserts nothing, as it is meant to. Such a try says nothing of the rewrite
# and is made again.
too_slow_to_copy() { events_since hud-state "$1" | grep -qF '"detail":"读取选中文字太慢'; }
rewritten_or_too_slow() { window_says "我们周二开会" || too_slow_to_copy "$1"; }
for attempt in 1 2 3; do
  window_do set "我们周一开会"
  window_do select "周一"
  focus_target
  since=$(mark)
  dictate_holding Control_R "$since"
  wait_for "$step_wait" rewritten_or_too_slow "$since" || break
  too_slow_to_copy "$since" || break
  echo "(the window copied its selection too late, try $attempt)"
  wait_for "$step_wait" clipboard_is "the user's own clipboard" || fail "the clipboard holds «$(clipboard)» after a late copy"
done
wait_for "$step_wait" window_says "我们周二开会" || fail "the rewrite left «$(window_text)»"
wait_for "$step_wait" last_mode_is command ||
  fail "no history row for the command"
[ "$(last_row)" = "command|$target_exe|今天下午三点开会|周二|周一|ok|" ] || fail "the command's history row is «$(last_row)»"
wait_for "$step_wait" clipboard_is "the user's own clipboard" || fail "the clipboard holds «$(clipboard)» after the command"

# --- 3b. a hold of over a minute ---------------------------------------------------------------------
# X repeats no modifier key: after its press the held Right Alt sends nothing.
# The program gives up a hotkey silent for over 60 s only once the server no
# longer reports it held, so this hold must end in text. The hold's length is
# the input here, not a wait for a state.
echo "dictation: hold Right Alt for 65 s"
window_do set ""
focus_target
rows=$(history_rows)
since=$(mark)
"$xtest_key" down Alt_R
wait_for "$step_wait" hud_reached "$since" recording || { "$xtest_key" up Alt_R; fail "holding Alt_R did not start a recording"; }
sleep 65
"$xtest_key" up Alt_R
wait_for "$step_wait" window_says "今天下午三点开会。" ||
  fail "after a 65 s hold the window holds «$(window_text)» (HUD: $(phases_since "$since"))"
# The dictation is over only once it is in the history and the clipboard is
# back: the next step's press would otherwise find the program still busy.
wait_for "$step_wait" hud_reached "$since" done || fail "the HUD never showed done after the long hold ($(phases_since "$since"))"
wait_for "$step_wait" rows_above "$rows" || fail "no history row for the long hold"
wait_for "$step_wait" clipboard_is "the user's own clipboard" || fail "the clipboard holds «$(clipboard)» after the long hold"
if grep -q "按住的快捷键很久没有动静" "$work/program.log"; then fail "the long hold was given up"; fi

# --- 4. Esc cancels a recording ---------------------------------------------------------------------
echo "cancel: Esc while recording"
window_do set ""
focus_target
rows=$(history_rows)
since=$(mark)
"$xtest_key" down Alt_R
wait_for "$step_wait" hud_reached "$since" recording || { "$xtest_key" up Alt_R; fail "no recording to cancel"; }
wait_for "$step_wait" heard_enough "$since" || { "$xtest_key" up Alt_R; fail "the recording heard nothing"; }
"$xtest_key" tap Escape
"$xtest_key" up Alt_R
cancelled() { events_since hud-state "$since" | grep -qF '"phase":"warn","mode":"dictation","text":"","detail":"已取消"'; }
wait_for "$step_wait" cancelled || fail "Esc did not cancel (HUD: $(phases_since "$since"))"

# --- 5. a tap locks the recording, the next tap ends it ----------------------------------------------
# (It also shows that the cancelled recording left nothing behind: the text
# below is the only one the window gets, and one row is added, not two.)
echo "tap to lock: tap Right Alt, speak, tap again"
since=$(mark)
"$xtest_key" tap Alt_R
wait_for "$step_wait" hud_reached "$since" locked || fail "a tap did not lock the recording (HUD: $(phases_since "$since"))"
wait_for "$step_wait" heard_enough "$since" || fail "the locked recording heard nothing"
"$xtest_key" tap Alt_R
wait_for "$step_wait" window_says "今天下午三点开会。" || fail "the locked recording gave «$(window_text)»"
wait_for "$step_wait" hud_reached "$since" done || fail "the HUD never showed done after the lock"
wait_for "$step_wait" rows_above "$rows" ||
  fail "no history row for the locked recording"
[ "$(history_rows)" = $((rows + 1)) ] || fail "$(($(history_rows) - rows)) rows for one dictation after a cancel"

# --- 6. the main window's record button -------------------------------------------------------------
echo "record button: press and hold the main window's button"
window_do set "unchanged"
xdotool windowactivate "$main" 2>"$work/activate.err" ||
  fail "the main window could not be activated: $(cat "$work/activate.err")"
wait_for "$step_wait" is_active "$main" || fail "the main window did not take the focus (active: $(active_window))"
read -r X Y < <(xwininfo -id "$main" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}')
# The round button is found by its colour down the middle of the history
# page, which the main window opens on; its centre is pressed.
button_x=600
record_button_y() {
  import -window "$main" -crop "1x700+$button_x+0" -depth 8 txt:- 2>/dev/null |
    awk -F'[,:]' '/#4B57D6/{if (first == "") first = $2; last = $2} END{if (first != "") print int((first + last) / 2)}'
}
button_found() { button_y=$(record_button_y) && [ -n "$button_y" ]; }
wait_for "$step_wait" button_found || fail "no record button on the main window's page"
since=$(mark)
xdotool mousemove $((X + button_x)) $((Y + button_y)) mousedown 1
wait_for "$step_wait" hud_reached "$since" recording || { xdotool mouseup 1; fail "the record button did not start a recording"; }
wait_for "$step_wait" heard_enough "$since" || { xdotool mouseup 1; fail "the button's recording heard nothing"; }
xdotool mouseup 1
button_done() { [ -n "$(events_since button-finished "$since")" ]; }
wait_for "$step_wait" button_done || fail "no button-finished"
[ "$(events_since button-result "$since")" = '"今天下午三点开会"' ] || fail "the page got «$(events_since button-result "$since")»"
[ "$(events_since button-finished "$since")" = "null" ] || fail "the attempt ended with $(events_since button-finished "$since")"
events_since hud-state "$since" | grep -qF '"phase":"done","mode":"dictation","text":"今天下午三点开会","detail":"已识别"' ||
  fail "the HUD did not show the button's result"
window_says "unchanged" || fail "the button's text went into the window: «$(window_text)»"
[ "$(last_row)" = "dictation|zorvik|今天下午三点开会|今天下午三点开会||ok|" ] || fail "the button's history row is «$(last_row)»"
import -window root "$shots/record-button.png"

# Quits from the tray, as a user does, and waits for the program to end.
# The menu is seen by the windows it adds, so the HUD must have gone first.
quit_from_tray() {
  wait_for "$step_wait" hud_hidden || fail "the HUD stayed on screen"
  open_tray_menu
  xdotool key Up Return  # the last item: 退出
  wait_for "$step_wait" gone "$program_pid" || fail "quitting from the tray did not end the program"
  local code=0
  wait "$program_pid" || code=$?
  [ "$code" = 0 ] || fail "the program ended with $code"
}

# --- 7. quitting hands the clipboard the program serves to the clipboard manager --------------------
echo "quit: the user's clipboard outlives the program through the clipboard manager"
start_clipboard_manager
serves_clipboard || fail "the program does not serve the clipboard it put back"
quit_from_tray
clipboard_is "the user's own clipboard" || fail "after quitting, the clipboard holds «$(clipboard)»"
grep -q "\[INFO\] 剪贴板里的内容已交给剪贴板管理器保存" "$work/program.log" || fail "no hand-over to the clipboard manager was logged"
stop_clipboard_manager

# --- 8. confirm mode: the review window takes the focus, Enter applies ------------------------------
echo "review: dictate in confirm mode, then apply with Enter"
write_settings confirm
start_program 1
set_clipboard "the second clipboard"
window_do set ""
focus_target
rows=$(history_rows)
since=$(mark)
dictate_holding Alt_R "$since"
review_opened() { [ -n "$(events_since review-open "$since")" ]; }
wait_for "$step_wait" review_opened || fail "the review window was not opened"
offer=$(events_since review-open "$since" | tail -1)
[[ $offer =~ ^\{\"state\":\{\"phase\":\"done\",\"mode\":\"dictation\",\"text\":\"今天下午三点开会。\",.*\},\"scene\":\"记事\",\"id\":[0-9]+\}$ ]] ||
  fail "the review was offered as $offer"
review_window() { review=$(x_tree | grep -F '"Vornask 确认": ("zorvik"' | awk '{print $1; exit}') && [ -n "$review" ]; }
wait_for "$step_wait" review_window || fail "no review window"
wait_for "$step_wait" is_active "$review" || fail "the review window did not take the focus"
# The row is written when the text is offered; applying it adds none.
wait_for "$step_wait" rows_above "$rows" || fail "no history row for the offered text"
[ "$(last_row)" = "dictation|$target_exe|今天下午三点开会|今天下午三点开会。||ok|" ] || fail "the offered text's row is «$(last_row)»"
window_says "" || fail "the text went in before it was confirmed: «$(window_text)»"
import -window root "$shots/review-offered.png"
xdotool key Return
wait_for "$step_wait" window_says "今天下午三点开会。" || fail "applying the review left the window holding «$(window_text)»"
[ "$(history_rows)" = $((rows + 1)) ] || fail "$(($(history_rows) - rows)) rows for one reviewed dictation"

# --- 9. with no clipboard manager, quitting says so and does not wait -------------------------------
echo "quit: no clipboard manager runs"
wait_for "$step_wait" clipboard_is "the second clipboard" || fail "the clipboard holds «$(clipboard)» after the review"
quit_from_tray
grep -q "\[INFO\] 没有剪贴板管理器在运行，退出后剪贴板里的内容随之清空" "$work/program.log" ||
  fail "quitting without a clipboard manager did not say so"

# --- 10. SIGTERM takes the tray's quit: the clipboard outlives the program -----------------------
# As kill, systemctl --user stop or a session manager end it: the same hand-over, the exit status 0.
echo "quit by SIGTERM: the user's clipboard outlives the program through the clipboard manager"
start_clipboard_manager
write_settings auto
start_program 2
set_clipboard "the third clipboard"
window_do set ""
focus_target
since=$(mark)
dictate_holding Alt_R "$since"
wait_for "$step_wait" window_says "今天下午三点开会。" || fail "before SIGTERM the window holds «$(window_text)»"
wait_for "$step_wait" clipboard_is "the third clipboard" || fail "the clipboard holds «$(clipboard)» before SIGTERM"
serves_clipboard || fail "the program does not serve the clipboard it put back before SIGTERM"
handed_over=$(grep -c "\[INFO\] 剪贴板里的内容已交给剪贴板管理器保存" "$work/program.log" || true)
kill -TERM "$program_pid"
wait_for "$step_wait" gone "$program_pid" || fail "SIGTERM did not end the program"
code=0
wait "$program_pid" || code=$?
[ "$code" = 0 ] || fail "after SIGTERM the program ended with $code"
grep -q "\[INFO\] 收到 SIGTERM，退出程序" "$work/program.log" || fail "the quit by SIGTERM was not logged"
(($(grep -c "\[INFO\] 剪贴板里的内容已交给剪贴板管理器保存" "$work/program.log") > handed_over)) ||
  fail "no hand-over to the clipboard manager was logged at SIGTERM"
clipboard_is "the third clipboard" || fail "after SIGTERM, the clipboard holds «$(clipboard)»"

# --- 11. SIGTERM while a paste waits to put the user's clipboard back ---------------------------
# The text is in the window and the clipboard still holds it for the restore
# delay: the quit lets the paste finish, so the manager keeps the user's
# clipboard, and the dictation's row is kept. The delay is the longest the
# program waits (10 s), as at a load of 30-40 on 8 cores the 3 s one passed
# three times in a row before the text and the clipboard could be seen; a
# machine so loaded that even this one passes makes another try.
echo "quit by SIGTERM during a paste: the user's clipboard and the dictation's row outlive the program"
write_settings auto 10000
start_program 3
pasting() { window_says "今天下午三点开会。" && clipboard_is "今天下午三点开会。"; }
restored_or_pasting() { pasting || { window_says "今天下午三点开会。" && clipboard_is "the fourth clipboard"; }; }
for attempt in 1 2 3; do
  set_clipboard "the fourth clipboard"
  window_do set ""
  focus_target
  rows=$(history_rows)
  since=$(mark)
  dictate_holding Alt_R "$since"
  wait_for 60 restored_or_pasting || fail "the dictation before SIGTERM left «$(window_text)», the clipboard «$(clipboard)»"
  pasting && break
  echo "(the restore delay passed before SIGTERM, try $attempt)"
  [ "$attempt" = 3 ] && fail "no try caught the paste's restore delay"
  wait_for 60 hud_hidden || fail "the HUD stayed on screen"
done
kill -TERM "$program_pid"
wait_for 60 gone "$program_pid" || fail "SIGTERM during a paste did not end the program"
code=0
wait "$program_pid" || code=$?
[ "$code" = 0 ] || fail "after SIGTERM during a paste the program ended with $code"
clipboard_is "the fourth clipboard" || fail "after SIGTERM during a paste, the clipboard holds «$(clipboard)»"
rows_above "$rows" || fail "SIGTERM during a paste lost the dictation's row"
[ "$(last_row)" = "dictation|$target_exe|今天下午三点开会|今天下午三点开会。||ok|" ] ||
  fail "the row of the dictation pasted at SIGTERM is «$(last_row)»"

# --- 12. SIGTERM while recording drops the recording and says so ------------------------------
echo "quit by SIGTERM while recording: the recording is dropped with a line in the log"
write_settings auto
start_program 4
window_do set ""
focus_target
rows=$(history_rows)
since=$(mark)
dropped=$(grep -c "\[INFO\] 程序退出，放弃这段还没处理完的录音" "$work/program.log" || true)
"$xtest_key" down Alt_R
wait_for 60 hud_reached "$since" recording || { "$xtest_key" up Alt_R; fail "holding Alt_R did not start a recording"; }
wait_for 60 heard_enough "$since" || { "$xtest_key" up Alt_R; fail "the recording heard nothing"; }
kill -TERM "$program_pid"
wait_for 60 gone "$program_pid" || { "$xtest_key" up Alt_R; fail "SIGTERM while recording did not end the program"; }
"$xtest_key" up Alt_R
code=0
wait "$program_pid" || code=$?
[ "$code" = 0 ] || fail "after SIGTERM while recording the program ended with $code"
[ "$(grep -c "\[INFO\] 程序退出，放弃这段还没处理完的录音" "$work/program.log")" = $((dropped + 1)) ] ||
  fail "the recording dropped at SIGTERM was not logged once"
[ "$(history_rows)" = "$rows" ] || fail "the recording dropped at SIGTERM left a row"
window_says "" || fail "the recording dropped at SIGTERM put «$(window_text)» into the window"
stop_clipboard_manager

# --- 13. Right Alt pressed as the text appears, while the paste waits to put the clipboard back ----
# The run's text is in; what it still does (the user's clipboard, after the
# restore delay, and its row) needs nothing of the user, so the hotkey
# records at once: a HUD, the second text after the first, a row each, and
# the user's clipboard back at the end. The press is made from a process
# that waits for the text with its connection to the display open, so it
# goes down milliseconds after the text shows. A press that the restore beat
# all the same (the clipboard was the user's again just after it) says
# nothing of this and is made again; the last one is followed all the same.
echo "dictation: Right Alt pressed as the text appears, while the paste waits to put the clipboard back"
twice="今天下午三点开会。今天下午三点开会。"
press_log="$work/press.log"
pressed() { [ -s "$press_log" ]; }
pressed_or_gone() { pressed || gone "$watcher"; }
# Presses Right Alt once the window holds text $1, then writes to $press_log
# the page log's length just before the press, what the clipboard held just
# after it, and how many ms after the text showed it went down.
press_as_text_shows() {
  /usr/bin/python3 - "$work/window.txt" "$1" "$events_log" "$press_log" <<'PY'
import ctypes, os, sys, time
import gi
gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk
path, text, events, out = sys.argv[1:]
x11 = ctypes.CDLL("libX11.so.6")
xtest = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
x11.XKeysymToKeycode.restype = ctypes.c_ubyte
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xtest.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
display = x11.XOpenDisplay(None)
right_alt = x11.XKeysymToKeycode(display, x11.XStringToKeysym(b"Alt_R"))
clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)
def shown():
    try:
        with open(path, encoding="utf-8") as f:
            return f.read() == text
    except FileNotFoundError:
        return False
while not shown():
    time.sleep(0.002)
seen = time.monotonic()
# What the page is told of the press can only follow it.
with open(events, "rb") as f:
    mark = f.read().count(b"\n")
xtest.XTestFakeKeyEvent(display, right_alt, 1, 0)
x11.XSync(display, 0)
pressed = time.monotonic()
held = clipboard.wait_for_text() or ""
with open(out + ".part", "w", encoding="utf-8") as f:
    f.write(f"{mark}\n{held}\n{round((pressed - seen) * 1000)}\n")
os.replace(out + ".part", out)
PY
}
caught=0
for restore_ms in 400 2000; do
  write_dictation_settings "$data/settings.json" "http://127.0.0.1:$port/v1" "$target_exe" auto 1000 "$restore_ms"
  start_program $((restore_ms == 400 ? 5 : 6))
  for attempt in 1 2 3; do
    set_clipboard "the fifth clipboard"
    window_do set ""
    focus_target
    rows=$(history_rows)
    since=$(mark)
    : >"$press_log"
    press_as_text_shows "今天下午三点开会。" &
    watcher=$!
    dictate_holding Alt_R "$since"
    wait_for "$step_wait" pressed_or_gone || { kill "$watcher" 2>/dev/null || true; fail "the text never showed for the press (window: «$(window_text)»)"; }
    wait "$watcher" || fail "the press as the text showed could not be made"
    { read -r pressed_mark; read -r clipboard_at_press; read -r press_ms; } <"$press_log"
    if [ "$clipboard_at_press" = "今天下午三点开会。" ]; then
      caught=$((caught + 1))
      echo "(Right Alt went down $press_ms ms after the text showed, the paste still waiting out its $restore_ms ms)"
      break
    fi
    echo "(the clipboard was back before the press, $press_ms ms after the text showed; restore delay $restore_ms ms, try $attempt)"
    [ "$attempt" = 3 ] && break
    # Whatever the late press started is cancelled, so that it adds nothing.
    "$xtest_key" tap Escape
    "$xtest_key" up Alt_R
    wait_for "$step_wait" hud_hidden || fail "the HUD stayed on screen"
  done
  wait_for "$step_wait" hud_reached "$pressed_mark" recording ||
    { "$xtest_key" up Alt_R; fail "Right Alt pressed while the paste waited started no recording (restore delay $restore_ms ms; HUD since the press: «$(phases_since "$pressed_mark")»)"; }
  import -window root "$shots/pressed-during-restore-$restore_ms.png"
  wait_for "$step_wait" heard_enough "$pressed_mark" || { "$xtest_key" up Alt_R; fail "the recording after the paste heard nothing"; }
  "$xtest_key" up Alt_R
  wait_for "$step_wait" window_says "$twice" || fail "after a press during the paste the window holds «$(window_text)»"
  wait_for "$step_wait" hud_reached "$pressed_mark" done || fail "the second dictation's HUD never showed done ($(phases_since "$pressed_mark"))"
  two_rows() { [ "$(history_rows)" = $((rows + 2)) ]; }
  wait_for "$step_wait" two_rows || fail "$(($(history_rows) - rows)) rows for the two dictations"
  [ "$(last_row)" = "dictation|$target_exe|今天下午三点开会|今天下午三点开会。||ok|" ] || fail "the second dictation's row is «$(last_row)»"
  wait_for "$step_wait" clipboard_is "the fifth clipboard" || fail "after the two dictations the clipboard holds «$(clipboard)»"
  kill -TERM "$program_pid"
  wait_for "$step_wait" gone "$program_pid" || fail "SIGTERM did not end the program"
  code=0
  wait "$program_pid" || code=$?
  [ "$code" = 0 ] || fail "after the two dictations the program ended with $code"
done
((caught > 0)) || fail "no press, with either restore delay, landed while the paste waited to put the clipboard back"

if grep -q "程序出错" "$work/program.log"; then fail "the program reported a crash"; fi
echo "PASS (screenshots in $shots)"
