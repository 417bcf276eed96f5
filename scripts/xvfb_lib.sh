# Sourced by the runs under Xvfb (smoke.sh, e2e_print.sh).
#
# start_xvfb <out dir> <name> [Xvfb options...]: starts Xvfb on a free
# display (Xvfb picks it and writes its number to <out dir>/display), exports
# DISPLAY, and stops the program in APP_PID and Xvfb when the script exits,
# keeping its exit status.
start_xvfb() {
  local out=$1 name=$2
  shift 2
  rm -f "$out/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 "$@" -nolisten tcp </dev/null >"$out/xvfb.out" 2>&1 3>"$out/display" &
  XVFB_PID=$!
  APP_PID=""
  trap stop_xvfb EXIT
  for _ in $(seq 100); do [ -s "$out/display" ] && break; sleep 0.1; done
  [ -s "$out/display" ] || { echo "$name: Xvfb did not start"; cat "$out/xvfb.out"; exit 1; }
  DISPLAY=:$(head -n 1 "$out/display")
  export DISPLAY
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
}

stop_xvfb() {
  local rc=$?
  if [ -n "$APP_PID" ]; then kill -TERM "$APP_PID" 2>/dev/null || true; wait "$APP_PID" 2>/dev/null || true; fi
  kill -TERM "$XVFB_PID" 2>/dev/null || true
  wait "$XVFB_PID" 2>/dev/null || true
  exit "$rc"
}
