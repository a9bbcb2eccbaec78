# Sourced by the scripts that need an X server of their own.
#
# start_private_xvfb SCREEN [XVFB ARGS...] (e.g. 1024x768x24, then options
# such as "-extension XTEST") starts Xvfb on a display number the server
# picks itself, so runs started together never share one,
# and returns once it answers a client, not merely once its socket exists.
# The server never resets: by default Xvfb starts over whenever its last
# client leaves, and refuses connections while it does, so a client that
# connects just after the readiness check (or after another client quit)
# would now and then be turned away.
# It exports DISPLAY and sets XVFB_PID, which the caller stops. On failure it
# prints why, with the server's own output, and returns 1. It waits for the
# server, not for a time: the limit only stops a start that hangs.
start_private_xvfb() {
  local screen=$1 dir fd display="" ready="" end
  shift
  dir=$(mktemp -d /tmp/vornask-xvfb-XXXXXX)
  exec {fd}>"$dir/display"
  Xvfb -displayfd "$fd" -screen 0 "$screen" -nolisten tcp -noreset "$@" >"$dir/log" 2>&1 &
  XVFB_PID=$!
  exec {fd}>&-
  end=$((SECONDS + 120))
  while ((SECONDS < end)) && kill -0 "$XVFB_PID" 2>/dev/null; do
    [ -z "$display" ] && [ -s "$dir/display" ] && display=$(tr -dc '0-9' <"$dir/display")
    if [ -n "$display" ] && xdpyinfo -display ":$display" >/dev/null 2>&1; then
      ready=1
      break
    fi
    sleep 0.05
  done
  if [ -z "$ready" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    echo "Xvfb did not start${display:+ on :$display}:" >&2
    cat "$dir/log" >&2
    rm -rf "$dir"
    return 1
  fi
  rm -rf "$dir"
  export DISPLAY=":$display"
}
