#!/usr/bin/env bash
# Starts the real program on a private X server (Xvfb with openbox and a
# system tray) with its own configuration and runtime folders, and checks
# what a user would see: the start-up line, the data folder, the three
# windows, closing the main window, a second launch, the tray's pause item
# and quitting from the tray.
#
#   desktop_integration.sh <path to zorvik>
set -euo pipefail

program=$(realpath "$1")
source "$(dirname "$0")/../support/private_xvfb.sh"
for tool in Xvfb xdpyinfo openbox trayer xdotool xwininfo xprop; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps installs it)"; exit 1; }
done

work=$(mktemp -d /tmp/vornask-desktop-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  local log
  for log in program openbox trayer; do
    echo "--- $log output ---"
    cat "$work/$log.log" 2>/dev/null || true
  done
  exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@"; do
    ((SECONDS < end)) || return 1
    sleep 0.2
  done
}

# True when the command after it prints something.
present() { [ -n "$("$@")" ]; }

# True once the process has ended (a child not yet waited for is a zombie).
gone() {
  local state
  state=$(ps -o stat= -p "$1" 2>/dev/null) || return 0
  [[ $state == Z* ]]
}

# Everything below, the tray included, runs in folders of its own and away
# from any session bus of the caller's: a GTK program that reaches a bus
# which never answers waits 25 s for it.
export HOME="$work/home"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache"
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
export NO_AT_BRIDGE=1

start_private_xvfb 1600x1000x24 || fail "Xvfb did not start"
pids+=("$XVFB_PID")
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
# The tray goes up only once the window manager is in charge: a panel that
# starts while openbox is still taking over can die of an X error.
wait_for 30 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
  fail "openbox did not start"
# (No "| grep -q" under pipefail: grep leaving early fails the writer.)
tray_up() { [[ $(xwininfo -root -tree 2>/dev/null) == *'"panel"'* ]]; }
for attempt in 1 2 3; do
  trayer --edge top --align right --widthtype pixel --width 64 --height 32 >>"$work/trayer.log" 2>&1 &
  tray_pid=$!
  pids+=($tray_pid)
  wait_for 15 tray_up && break
  kill "$tray_pid" 2>/dev/null || true
  echo "(trayer attempt $attempt gave no panel)" >>"$work/trayer.log"
done
tray_up || fail "the tray did not start"

# Nothing here may reach the maker's server.
export VORNASK_SERVER=http://127.0.0.1:9

"$program" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=($program_pid)

# --- start-up ------------------------------------------------------------------
wait_for 60 grep -q "\[INFO\] Vornask 0.1.0 已启动 · 听写 RAlt · 改写 RCtrl" "$work/program.log" ||
  fail "no start-up line"
data="$XDG_CONFIG_HOME/com.zorvik.win"
[ "$(stat -c %a "$data")" = 700 ] || fail "data folder mode is $(stat -c %a "$data"), not 700"
wait_for 10 test -f "$data/history.db" || fail "no history.db"
[ "$(stat -c %a "$data/history.db")" = 600 ] || fail "history.db is readable by others"

# --- windows -----------------------------------------------------------------------
# The id of the top-level window titled exactly $1 (xdotool's name search
# does not match every UTF-8 title).
# xwininfo gives up now and then when a window goes away mid-walk.
window_id() { xwininfo -root -tree 2>/dev/null | grep -F "\"$1\": (\"zorvik\"" | awk '{print $1; exit}' || true; }
map_state() { xwininfo -id "$1" 2>/dev/null | sed -n 's/.*Map State: //p'; }
size_of() { xwininfo -id "$1" 2>/dev/null | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}'; }

# (wait_for runs its command again each time, so the window is looked up by
# `present`, not in a $(...) that would be read only once.)
wait_for 30 present window_id 'Vornask HUD' || fail "no HUD window"
wait_for 30 present window_id 'Vornask 确认' || fail "no review window"
hud=$(window_id 'Vornask HUD')
review=$(window_id 'Vornask 确认')
[ "$(size_of "$hud")" = 560x150 ] || fail "HUD is $(size_of "$hud")"
[ "$(size_of "$review")" = 640x330 ] || fail "review window is $(size_of "$review")"
[ "$(map_state "$hud")" = IsUnMapped ] || fail "HUD is showing"
[ "$(map_state "$review")" = IsUnMapped ] || fail "review window is showing"
# (Focus, stacking and taskbar hints reach the X server only when a window
# is first shown, which the dictation pipeline does.)
[ "$(xwininfo -id "$hud" | sed -n 's/.*Depth: //p')" = 32 ] || fail "HUD is not transparent"

main_visible() {
  local id
  for id in $(xwininfo -root -tree 2>/dev/null | grep -F '"Vornask": ("zorvik"' | awk '{print $1}'); do
    [ "$(size_of "$id")" = 1000x700 ] && [ "$(map_state "$id")" = IsViewable ] && { echo "$id"; return 0; }
  done
  return 1
}
# Shown when the page reports it is ready, or by the fallback soon after.
wait_for 30 main_visible >/dev/null || fail "the main window never showed"
main=$(main_visible) || fail "the main window went away"
[[ $(xprop -id "$main" WM_NORMAL_HINTS) == *"program specified minimum size: 780 by 540"* ]] ||
  fail "main window has no 780x540 minimum"
read -r x y < <(xwininfo -id "$main" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4} END{print x, y}')
cx=$((x + 500)) cy=$((y + 350))
((cx > 760 && cx < 840 && cy > 450 && cy < 550)) || fail "main window is not centred (centre at $cx,$cy)"

# --- closing the main window hides it ------------------------------------------------
xdotool windowactivate --sync "$main" key --clearmodifiers alt+F4
wait_for 10 sh -c "xwininfo -id $main | grep -q IsUnMapped" || fail "closing did not hide the main window"
! gone "$program_pid" || fail "closing the main window ended the program"

# --- a second launch shows the first one's window and ends --------------------------
set +e
timeout 60 "$program" --hidden >"$work/second.log" 2>&1
second=$?
set -e
[ "$second" = 0 ] || fail "the second launch ended with $second: $(cat "$work/second.log")"
wait_for 10 sh -c "xwininfo -id $main | grep -q IsViewable" || fail "the second launch did not show the window"
[ "$(xwininfo -root -tree | grep -cF '"Vornask HUD": ("zorvik"')" = 1 ] || fail "a second set of windows appeared"

# --- the tray ----------------------------------------------------------------------
visible_zorvik_windows() { xdotool search --onlyvisible --class zorvik 2>/dev/null | wc -l; }
more_windows_than() { (($(visible_zorvik_windows) > $1)); }
tray_icon() { xwininfo -root -tree 2>/dev/null | grep -F '"Vornask · ' | awk '{print $1; exit}' || true; }
# Clicks the tray icon and waits for its menu to be on screen.
open_tray_menu() {
  local icon before
  wait_for 10 present tray_icon || fail "no tray icon"
  icon=$(tray_icon)
  eval "$(xdotool getwindowgeometry --shell "$icon")"
  before=$(visible_zorvik_windows)
  xdotool mousemove --sync $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) click 1
  wait_for 10 more_windows_than "$before" || fail "the tray menu did not open"
  sleep 0.3
}
open_tray_menu
xdotool key Down Down Return  # the second item: 暂停快捷键
wait_for 10 grep -q "\[INFO\] 快捷键已暂停" "$work/program.log" || fail "the pause item did nothing"

open_tray_menu
xdotool key Up Return  # the last item: 退出
wait_for 20 gone "$program_pid" || fail "quitting from the tray did not end the program"
set +e
wait "$program_pid"
code=$?
set -e
[ "$code" = 0 ] || fail "the program ended with $code"
if grep -q "程序出错" "$work/program.log"; then fail "the program logged an error"; fi
echo "desktop integration: all checks passed"
