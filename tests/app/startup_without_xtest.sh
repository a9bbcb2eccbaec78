#!/usr/bin/env bash
# The real program on an X server without the XTest extension: no text can
# be put into another program, so start-up must end with a message that
# says why, instead of running on while every recording vanishes unseen.
#
#   startup_without_xtest.sh <path to zorvik>
set -euo pipefail

program=$(realpath "$1")
source "$(dirname "$0")/desktop_session.sh"
session_require Xvfb xdpyinfo timeout

session_begin no-xtest
session_logs=(program)
start_private_xvfb 1024x768x24 -extension XTEST || fail "Xvfb did not start"
session_track "$XVFB_PID"
# Nothing here may reach the maker's server or a sound server of the caller's.
export VORNASK_SERVER=http://127.0.0.1:9
export PULSE_SERVER="unix:$work/no-pulse"

# The limit is a safety net only: the verdict is the program's own ending.
status=0
timed timeout "$start_wait" "$program" --hidden >"$work/program.log" 2>&1 || status=$?
[ "$status" != 124 ] || fail "the program ran on with no way to put text anywhere"
[ "$status" = 1 ] || fail "the program ended with $status instead of 1"
grep -q "\[ERROR\] 程序出错：无法向其他程序输入文字：X 显示服务没有 XTest 扩展" "$work/program.log" ||
  fail "no line said why the program ended"
echo "PASS"
