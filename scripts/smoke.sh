#!/usr/bin/env bash
# smoke.sh <build dir>: starts the demo program under Xvfb with real X events,
# checks that its main window appears and takes a screenshot
# (<build dir>/smoke/demo.png).
set -euo pipefail
BUILD=${1:-build/release}
OUT=$BUILD/smoke
mkdir -p "$OUT"
DEMO=$BUILD/demo/plotek_demo
CAPTION="You know you've been working too hard"

DISP=:$(( 90 + RANDOM % 9 ))
Xvfb "$DISP" -screen 0 1280x1024x24 -nolisten tcp </dev/null >"$OUT/xvfb.out" 2>&1 &
XVFB_PID=$!
APP_PID=""
finish() {
  local rc=$?
  if [ -n "$APP_PID" ]; then kill -TERM "$APP_PID" 2>/dev/null || true; wait "$APP_PID" 2>/dev/null || true; fi
  kill -TERM "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true
  exit "$rc"
}
trap finish EXIT
for _ in $(seq 100); do xdpyinfo -display "$DISP" >/dev/null 2>&1 && break; sleep 0.1; done

DISPLAY=$DISP QT_QPA_PLATFORM=xcb "$DEMO" >"$OUT/demo.out" 2>&1 &
APP_PID=$!
WID=""
for _ in $(seq 100); do
  WID=$(DISPLAY=$DISP xdotool search --name "$CAPTION" 2>/dev/null | head -n 1 || true)
  [ -n "$WID" ] && break
  kill -0 "$APP_PID" 2>/dev/null || { echo "smoke: demo exited early"; cat "$OUT/demo.out"; exit 1; }
  sleep 0.1
done
[ -n "$WID" ] || { echo "smoke: demo window not found"; cat "$OUT/demo.out"; exit 1; }
sleep 1
DISPLAY=$DISP import -window root "png:$OUT/demo.png"
kill -0 "$APP_PID" 2>/dev/null || { echo "smoke: demo died"; cat "$OUT/demo.out"; exit 1; }
echo "smoke: demo window $WID up; screenshot in $OUT/demo.png"
