#!/usr/bin/env bash
# smoke.sh <build dir>: starts the demo program under Xvfb with real X events,
# checks that its main window appears and takes a screenshot
# (<build dir>/smoke/demo.png); then copies graph 1 to the print buffer, opens
# the print preview, takes a screenshot of it (<build dir>/smoke/preview.png)
# and closes it with its "Close preview" button. Then the end-to-end print run
# (scripts/e2e_print.sh), where the CUPS queue of scripts/test.sh exists.
set -euo pipefail
BUILD=${1:-build/release}
OUT=$BUILD/smoke
mkdir -p "$OUT"
DEMO=$BUILD/demo/plotek_demo
CAPTION="You know you've been working too hard"

source "$(dirname "$0")/xvfb_lib.sh"
start_xvfb "$OUT" smoke
DISP=$DISPLAY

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

# There is no window manager: clicks go to window-relative positions, and
# nothing raises or focuses windows for us.
click() {  # click <window> <x> <y>
  DISPLAY=$DISP xdotool mousemove --window "$1" "$2" "$3" click 1
}
visible_window() {  # visible_window <exact name>: id of the first such mapped window
  DISPLAY=$DISP xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true
}
alive() { kill -0 "$APP_PID" 2>/dev/null || { echo "smoke: demo died"; cat "$OUT/demo.out"; exit 1; }; }

click "$WID" 66 20     # "Copy Graph1 to buffer" (6, 8, 121 x 25 on the top panel)
sleep 0.5
alive
click "$WID" 611 20    # "Show print preview" (560, 8, 103 x 25)
PWID=""
for _ in $(seq 100); do
  PWID=$(visible_window "Print preview")
  [ -n "$PWID" ] && break
  alive
  sleep 0.1
done
[ -n "$PWID" ] || { echo "smoke: preview window did not open"; cat "$OUT/demo.out"; exit 1; }
sleep 1
DISPLAY=$DISP import -window root "png:$OUT/preview.png"
alive
click "$PWID" 575 36   # "Close preview" (550, 8, 51 x 57 on the toolbar)
for _ in $(seq 50); do
  [ -z "$(visible_window "Print preview")" ] && break
  sleep 0.1
done
[ -z "$(visible_window "Print preview")" ] || { echo "smoke: preview window did not close"; exit 1; }
alive
echo "smoke: preview window $PWID opened and closed; screenshot in $OUT/preview.png"
bash "$(dirname "$0")/e2e_print.sh" "$BUILD"
