#!/usr/bin/env bash
# Starts the real program on a private X server (Xvfb with openbox and a
# system tray) with its own configuration and runtime folders, and checks
# what a user would see, in steps that each run on a desktop of their own
# (CTest runs each as a test of its own, so a slow step never eats another's
# time):
#   windows           the start-up line, the data folder, the three windows,
#                     closing each window, a second launch, the tray's pause
#                     item and quitting from the tray
#   hidden_start      a hidden start whose window is shown later, and one
#                     that quits without ever showing it
#   signals           signals that ask the program to end
#   floating_windows  the HUD and the review window shown as the dictation
#                     pipeline does: their flags, their focus and, with and
#                     without a compositor, what of them is on screen, and
#                     that a changed capsule leaves nothing of the one before;
#                     screenshots go to $VORNASK_ARTIFACTS (default:
#                     desktop-artifacts in the current folder)
#
#   desktop_integration.sh <step> <path to zorvik> <path to wm_close> <path to first_look>
#                          <path to wm_round_trip> [path to floating_windows_probe]
set -euo pipefail

step=$1
shift
program=$(realpath "$1")
wm_close=$(realpath "$2")
first_look=$(realpath "$3")
wm_round_trip=$(realpath "$4")
probe=${5:+$(realpath "$5")}
artifacts=${VORNASK_ARTIFACTS:-$PWD/desktop-artifacts}
source "$(dirname "$0")/desktop_session.sh"
session_require Xvfb xdpyinfo openbox trayer xdotool xwininfo xprop xcompmgr import

# True when the command after it prints something.
present() { [ -n "$("$@")" ]; }

case $step in
  windows | hidden_start | signals) ;;
  floating_windows) [ -n "$probe" ] || { echo "the floating_windows step needs the probe"; exit 2; } ;;
  *) echo "no step «$step»: windows, hidden_start, signals or floating_windows"; exit 2 ;;
esac

# Everything below, the tray included, runs in folders of its own and away
# from any session bus of the caller's: a GTK program that reaches a bus
# which never answers waits 25 s for it.
session_begin desktop
session_logs=(program openbox trayer signals)

start_desktop
# The tray quits the program in the first two steps.
[[ $step == floating_windows || $step == signals ]] || start_tray

# Nothing here may reach the maker's server.
export VORNASK_SERVER=http://127.0.0.1:9

# The id of the top-level window titled exactly $1 (xdotool's name search
# does not match every UTF-8 title).
window_id() { x_tree | grep -F "\"$1\": (\"zorvik\"" | awk '{print $1; exit}' || true; }
map_state() { xwininfo -id "$1" 2>/dev/null | sed -n 's/.*Map State: //p'; }
size_of() { xwininfo -id "$1" 2>/dev/null | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}'; }
main_visible() {
  local id
  for id in $(x_tree | grep -F '"Vornask": ("zorvik"' | awk '{print $1}'); do
    [ "$(size_of "$id")" = 1000x700 ] && [ "$(map_state "$id")" = IsViewable ] && { echo "$id"; return 0; }
  done
  return 1
}

# The sidebar's white surface replaces the window's bare ground once the page has drawn.
page_drawn() {
  [ "$(import -window "$main" -crop 1x1+100+300 -depth 8 txt:- 2>/dev/null | grep -o '#[0-9A-F]\{6\}' | head -1)" = "#FFFFFF" ]
}

# Quits the program through the tray's last item (退出) and checks that it
# ended with 0 and logged no error in $1.
quit_from_tray() {
  local code
  open_tray_menu
  xdotool key Up Return
  wait_for "$step_wait" gone "$program_pid" || fail "quitting from the tray did not end the program ($1)"
  set +e
  wait "$program_pid"
  code=$?
  set -e
  [ "$code" = 0 ] || fail "the program ended with $code ($1)"
  if grep -q "程序出错" "$1"; then fail "the program logged an error in $1"; fi
}

# Starts the program hidden, logging to $1, and waits for its start-up line.
start_hidden() {
  "$program" --hidden >"$1" 2>&1 &
  program_pid=$!
  session_track "$program_pid"
  wait_for "$step_wait" grep -qs "\[INFO\] Vornask 0.1.0 已启动" "$1" || fail "no start-up line after a hidden start"
}

step_windows() {
  # What the main window shows the moment it appears, looked at from the launch on.
  timed "$first_look" Vornask 1000 700 700 100 "$step_wait" >"$work/first-look" &
  first_look_pid=$!
  session_track "$first_look_pid"
  "$program" >"$work/program.log" 2>&1 &
  program_pid=$!
  session_track "$program_pid"

  # --- start-up ------------------------------------------------------------------
  wait_for "$step_wait" grep -q "\[INFO\] Vornask 0.1.0 已启动 · 听写 RAlt · 改写 RCtrl" "$work/program.log" ||
    fail "no start-up line"
  data="$XDG_CONFIG_HOME/com.zorvik.win"
  [ "$(stat -c %a "$data")" = 700 ] || fail "data folder mode is $(stat -c %a "$data"), not 700"
  wait_for "$step_wait" test -f "$data/history.db" || fail "no history.db"
  [ "$(stat -c %a "$data/history.db")" = 600 ] || fail "history.db is readable by others"

  # --- windows -----------------------------------------------------------------------

  # (wait_for runs its command again each time, so the window is looked up by
  # `present`, not in a $(...) that would be read only once.)
  wait_for "$step_wait" present window_id 'Vornask HUD' || fail "no HUD window"
  wait_for "$step_wait" present window_id 'Vornask 确认' || fail "no review window"
  hud=$(window_id 'Vornask HUD')
  review=$(window_id 'Vornask 确认')
  [ "$(size_of "$hud")" = 560x150 ] || fail "HUD is $(size_of "$hud")"
  [ "$(size_of "$review")" = 640x330 ] || fail "review window is $(size_of "$review")"
  [ "$(map_state "$hud")" = IsUnMapped ] || fail "HUD is showing"
  [ "$(map_state "$review")" = IsUnMapped ] || fail "review window is showing"
  # (Focus, stacking and taskbar hints reach the X server only when a window
  # is first shown, which the dictation pipeline does.)
  [ "$(xwininfo -id "$hud" | sed -n 's/.*Depth: //p')" = 32 ] || fail "HUD is not transparent"

  # Shown when the page reports it is ready, or by the fallback soon after.
  wait_for "$step_wait" main_visible >/dev/null || fail "the main window never showed"
  main=$(main_visible) || fail "the main window went away"
  # From its first moment on screen the window shows a ground, never black: the
  # web engine holds the window's first drawing back until the page has drawn,
  # about a tenth of a second at start-up.
  wait "$first_look_pid" || fail "the main window's first look was never seen"
  first_look_colour=$(cat "$work/first-look")
  [ "$first_look_colour" != "#000000" ] || fail "the main window was black as it appeared"
  [[ $(xprop -id "$main" WM_NORMAL_HINTS) == *"program specified minimum size: 780 by 540"* ]] ||
    fail "main window has no 780x540 minimum"
  # A dock groups the window with its menu entry by the window's class.
  menu_entry=$(dirname "$0")/../../packaging/com.zorvik.win.desktop.in
  wm_class=$(sed -n 's/^StartupWMClass=//p' "$menu_entry")
  [ "$(xprop -id "$main" WM_CLASS)" = "WM_CLASS(STRING) = \"zorvik\", \"$wm_class\"" ] ||
    fail "main window's $(xprop -id "$main" WM_CLASS), not the menu entry's class $wm_class"
  read -r x y < <(xwininfo -id "$main" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}')
  cx=$((x + 500)) cy=$((y + 350))
  ((cx > 760 && cx < 840 && cy > 450 && cy < 550)) || fail "main window is not centred (centre at $cx,$cy)"

  # --- closing a floating window hides it and keeps it --------------------------------
  # As a window manager asks (its close button, Alt+F4), whether or not it shows.
  for floating in "$hud" "$review"; do
    "$wm_close" "$floating"
  done
  # Each request reaches the program before the main window's below; were a
  # window destroyed by it, it would be gone from the tree by then.
  # --- closing the main window hides it ------------------------------------------------
  xdotool windowactivate "$main" 2>"$work/activate.err" ||
    fail "the main window could not be activated: $(cat "$work/activate.err")"
  wait_for "$step_wait" is_active "$main" || fail "the main window did not take the focus (active: $(active_window))"
  xdotool key --clearmodifiers alt+F4
  wait_for "$step_wait" sh -c "xwininfo -id $main | grep -q IsUnMapped" || fail "closing did not hide the main window"
  ! gone "$program_pid" || fail "closing the main window ended the program"
  for floating in "$hud" "$review"; do
    xwininfo -id "$floating" >/dev/null 2>&1 || fail "closing window $floating destroyed it"
    [ "$(map_state "$floating")" = IsUnMapped ] || fail "closing window $floating left it showing"
  done

  # --- a second launch shows the first one's window and ends --------------------------
  set +e
  timed timeout "$step_wait" "$program" --hidden >"$work/second.log" 2>&1
  second=$?
  set -e
  [ "$second" = 0 ] || fail "the second launch ended with $second: $(cat "$work/second.log")"
  wait_for "$step_wait" sh -c "xwininfo -id $main | grep -q IsViewable" || fail "the second launch did not show the window"
  [ "$(x_tree | grep -cF '"Vornask HUD": ("zorvik"')" = 1 ] || fail "a second set of windows appeared"

  # --- the tray ----------------------------------------------------------------------
  open_tray_menu
  xdotool key Down Down Return  # the second item: 暂停快捷键
  wait_for "$step_wait" grep -q "\[INFO\] 快捷键已暂停" "$work/program.log" || fail "the pause item did nothing"

  quit_from_tray "$work/program.log"
}

step_hidden_start() {
  # --- a hidden start: the main window's page comes with the window's first showing ---
  start_hidden "$work/hidden.log"
  timed timeout "$step_wait" "$program" --hidden >"$work/second.log" 2>&1 || fail "the second launch failed: $(cat "$work/second.log")"
  wait_for "$step_wait" main_visible >/dev/null || fail "a second launch did not show the window of a hidden start"
  main=$(main_visible) || fail "the main window went away"
  wait_for "$step_wait" page_drawn || fail "the main window's page did not load at its first showing"
  quit_from_tray "$work/hidden.log"

  # A hidden start that never showed its window quits without a page to ask.
  start_hidden "$work/hidden2.log"
  quit_from_tray "$work/hidden2.log"
}

step_signals() {
  # --- signals take the tray's quit ---------------------------------------------------------------
  # A closed terminal and a session manager's stop, back to back, with the main page up: the first
  # asks the page, the second ends the program at once; either way cleanly, with 0, and logged.
  # (SIGINT is ignored by a script's background job, so the program leaves it so here.)
  "$program" >"$work/signals.log" 2>&1 &
  program_pid=$!
  session_track "$program_pid"
  wait_for "$step_wait" grep -q "\[INFO\] Vornask 0.1.0 已启动" "$work/signals.log" || fail "no start-up line before the signals"
  wait_for "$step_wait" main_visible >/dev/null || fail "the main window never showed before the signals"
  main=$(main_visible) || fail "the main window went away"
  wait_for "$step_wait" page_drawn || fail "the main window's page did not load before the signals"
  kill -HUP "$program_pid"
  kill -TERM "$program_pid" 2>/dev/null || true
  wait_for "$step_wait" gone "$program_pid" || fail "SIGHUP and SIGTERM did not end the program"
  code=0
  wait "$program_pid" || code=$?
  [ "$code" = 0 ] || fail "after SIGHUP and SIGTERM the program ended with $code"
  grep -q "\[INFO\] 收到 SIGHUP，退出程序" "$work/signals.log" || fail "the quit by SIGHUP was not logged"
  if grep -q "程序出错" "$work/signals.log"; then fail "the program logged an error when signalled"; fi
}

step_floating_windows() {
  # --- the HUD and the review window, shown as the dictation pipeline shows them -------
  mkdir -p "$artifacts"
  send() { echo "$*" >&"$probe_in"; }
  narrow_state='{"phase":"done","mode":"dictation","text":"今天下午四点开会。","detail":"已输入","raw":"","scene":"聊天"}'
  # Starts a probe writing to log $1; the HUD's first state is sent while its
  # page still loads: the desktop holds it until the page listens.
  start_probe() {
    probe_log=$1
    exec {probe_in}> >(exec "$probe" >"$probe_log" 2>&1)
    probe_pid=$!
    session_track "$probe_pid"
    send emit hud hud-state "$narrow_state"
    wait_for "$step_wait" grep -q '^ready' "$probe_log" || fail "the floating windows' pages did not load: $(cat "$probe_log")"
  }
  # Waits until window $1 ("hud" or "review") shows for good what its page
  # was last told: no animation left, the frame painted (see the probe).
  settled_count=0
  page_settled() {
    settled_count=$((settled_count + 1))
    send drawn "$1" "$settled_count"
    wait_for "$step_wait" grep -qx "drawn $settled_count" "$probe_log" ||
      fail "the $1 page never came to rest: $(cat "$probe_log")"
  }
  start_probe "$work/probe.log"
  probe_window() { x_tree | grep -F "\"$1\": (\"floating_windows_probe\"" | awk '{print $1; exit}' || true; }
  # The size of the window's shape, "none" for a window that is not cut.
  shape_size() {
    xwininfo -shape -id "$1" 2>/dev/null |
      awk '/Window shape extents:/{split($4, a, "+"); print a[1]; exit} /No window shape defined/{print "none"; exit}'
  }
  hud_cut() { local size; size=$(shape_size "$hud"); [[ $size =~ ^[0-9]+x[0-9]+$ && $size != 0x0 && $size != 560x150 ]]; }
  hud_whole() { [ "$(shape_size "$hud")" = none ]; }
  viewable() { xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; }
  wm_state() { xprop -id "$1" _NET_WM_STATE; }
  # What the HUD window shows on screen (its shadows included), into file $1.
  grab_hud() {
    local x y
    read -r x y < <(xwininfo -id "$hud" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}')
    import -window root -crop "560x150+$x+$y" +repage "$1"
  }
  # How many pixels two pictures differ in, allowing for rounding.
  pixels_apart() { (compare -metric AE -fuzz 3% "$1" "$2" null: 2>&1 || true) | awk '{print int($1)}'; }
  # The HUD's page has come to rest (its capsule animates in) and the screen
  # shows its capsule at point $1 $2 (the capsule is dark; the desktop around
  # it is grey), which a compositor puts there in its own time; that grab goes
  # to file $3.
  capsule_shown() { grab_hud "$3" && dark_at "$3" "$1" "$2"; }
  capsule_settled() {
    page_settled hud
    wait_for "$step_wait" capsule_shown "$@"
  }
  # A capsule as wide as the error below.
  wide_capsule_settled() { capsule_settled 60 110 "$1"; }
  dark_at() {
    local colour
    colour=$(convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | grep -o '#[0-9A-F]\{6\}' | head -1)
    [ -n "$colour" ] && ((16#${colour:1:2} < 64))
  }
  narrow_capsule_shown() {
    grab_hud "$work/narrow.png"
    dark_at "$work/narrow.png" 178 100
  }
  # A narrow capsule followed by a wide one shows exactly what the wide one
  # drawn afresh shows: nothing of the narrow one stays behind or around it.
  check_fresh_drawing() {
    local apart
    send show hud
    wait_for "$step_wait" viewable "$hud" || fail "the HUD did not show"
    # (its state was sent before the page had loaded)
    wait_for "$step_wait" narrow_capsule_shown || fail "the narrow capsule sent while the page loaded never showed ($1)"
    send emit hud hud-state "$wide_error"
    wide_capsule_settled "$work/changed.png" || fail "the wide capsule never settled ($1)"
    send hide hud
    wait_for "$step_wait" sh -c "xwininfo -id $hud | grep -q IsUnMapped" || fail "the HUD did not hide"
    send show hud
    wait_for "$step_wait" viewable "$hud" || fail "the HUD did not show again"
    wide_capsule_settled "$work/fresh.png" || fail "the wide capsule never settled when shown again ($1)"
    apart=$(pixels_apart "$work/changed.png" "$work/fresh.png")
    cp "$work/changed.png" "$artifacts/hud-changed-$1.png"
    cp "$work/fresh.png" "$artifacts/hud-fresh-$1.png"
    ((apart < 50)) || fail "$apart pixels of the HUD still show the capsule before ($1)"
    send hide hud
  }
  wide_error='{"phase":"error","mode":"command","text":"","detail":"连接 Vornask 服务器 失败：等待响应超时，稍后再试，或者检查网络和代理设置是否正确","raw":"","scene":""}'
  hud=$(probe_window 'Vornask HUD')
  review=$(probe_window 'Vornask 确认')
  [ -n "$hud" ] && [ -n "$review" ] || fail "the probe's windows are missing"
  # The desktop is grey, so that what the HUD leaves on it can be seen.
  xsetroot -solid '#8a8f98'
  check_fresh_drawing no-compositor

  send emit hud hud-state '{"phase":"recording","mode":"dictation","text":"","detail":"松开结束 · 单击锁定 · Esc 取消","raw":"","scene":"聊天"}'
  send emit hud hud-transcript '"今天下午三点开会"'
  before=$(active_window)
  send show hud
  wait_for "$step_wait" viewable "$hud" || fail "the HUD did not show"
  # Whatever the showing made the window manager do is done by then.
  "$wm_round_trip" 2>"$work/round-trip.err" || fail "$(cat "$work/round-trip.err")"
  is_active "$before" || fail "showing the HUD moved the focus"
  [[ $(xprop -id "$hud" WM_HINTS) == *"accepts input or input focus: False"* ]] || fail "the HUD accepts the focus"
  [[ $(wm_state "$hud") == *_NET_WM_STATE_ABOVE* ]] || fail "the HUD is not kept above: $(wm_state "$hud")"
  [[ $(wm_state "$hud") == *_NET_WM_STATE_SKIP_TASKBAR* ]] || fail "the HUD has a taskbar entry"
  # Without a compositor the window is cut to the capsule: no black box around it.
  wait_for "$step_wait" hud_cut || fail "the HUD is not cut to its capsule without a compositor ($(shape_size "$hud"))"
  import -window root "$artifacts/hud-no-compositor.png"

  # A compositor that starts after the program (one started at login after it, say)
  # changes nothing of what the HUD shows: its page goes on being drawn by the CPU, so
  # the window stays cut to its capsule, with neither a black box nor anything of the
  # capsule before around the next one.
  recording_shape=$(shape_size "$hud")
  start_compositor
  send emit hud hud-state '{"phase":"done","mode":"dictation","text":"今天下午四点开会。","detail":"已输入","raw":"今天下午三点开会","scene":"聊天"}'
  cut_to_next_capsule() { hud_cut && [ "$(shape_size "$hud")" != "$recording_shape" ]; }
  wait_for "$step_wait" cut_to_next_capsule ||
    fail "the HUD is not cut to its next capsule after a compositor started ($(shape_size "$hud"))"
  read -r done_x done_y done_h < <(xwininfo -shape -id "$hud" |
    awk '/Window shape extents:/{split($4, a, /[x+]/); print a[3], a[4], a[2]; exit}')
  # The next capsule shows and has stopped moving (it animates in).
  capsule_settled $((done_x + 20)) $((done_y + done_h / 2)) "$work/late.png" ||
    fail "the HUD's capsule never settled after a compositor started"
  import -window root "$artifacts/hud-compositor.png"
  ! dark_at "$work/late.png" 2 2 || fail "a black box shows around the HUD after a compositor started"
  ! dark_at "$work/late.png" $((done_x - 8)) $((done_y + done_h / 2)) ||
    fail "the recording capsule still shows beside the next one after a compositor started"

  send emit review review-open '{"state":{"phase":"done","mode":"dictation","text":"今天下午四点开会。","detail":"","raw":"","scene":""},"scene":"聊天","id":1}'
  send show review
  wait_for "$step_wait" viewable "$review" || fail "the review window did not show"
  wait_for "$step_wait" is_active "$review" || fail "the review window did not take the focus"
  [[ $(wm_state "$review") == *_NET_WM_STATE_ABOVE* ]] || fail "the review window is not kept above"
  [[ $(wm_state "$review") == *_NET_WM_STATE_SKIP_TASKBAR* ]] || fail "the review window has a taskbar entry"
  page_settled review
  import -window root "$artifacts/review-compositor.png"
  send hide review
  send hide hud
  exec {probe_in}>&-
  kill "$probe_pid" 2>/dev/null || true

  # Pages started while a compositor runs are drawn in its way from the start.
  start_probe "$work/probe2.log"
  one_probe_hud() { [ "$(x_tree | grep -cF '"Vornask HUD": ("floating_windows_probe"')" = 1 ]; }
  wait_for "$step_wait" one_probe_hud ||
    fail "the first probe's windows are still there"
  hud=$(probe_window 'Vornask HUD')
  check_fresh_drawing compositor
  # Drawn in compositing mode from the start, the HUD stays whole, for the capsule's shadow.
  send show hud
  wait_for "$step_wait" viewable "$hud" || fail "the HUD did not show with a compositor at start"
  wait_for "$step_wait" hud_whole || fail "the HUD is cut although a compositor ran at start ($(shape_size "$hud"))"
  send hide hud
  exec {probe_in}>&-
}

"step_$step"
echo "desktop integration, $step: all checks passed"
