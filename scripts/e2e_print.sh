#!/usr/bin/env bash
# e2e_print.sh <build dir>: prints from the demo program as a user does, under
# Xvfb with real X events (xdotool), and checks both printed files.
#
# Presses the demo's six buttons by their places in the window layout ("Try
# me too", "Clear print buffer", both graphs, the scribble, "Try me too"
# again, "Show print preview"), moves the scribble on page 1 with the mouse
# and the second graph with the arrow keys, then prints all pages to the CUPS
# queue (cups-pdf) and to "Print to PDF" (the file name typed into its
# dialog), both chosen in the preview's page setup dialog. Checks: 3 pages
# and an A4 sheet in both files; in the PDF printer's file the text of each
# picture where the layout and the moves put it, in inches (pdftotext
# -bbox), and no image (pdfimages -list); in the cups-pdf file, whose text is
# glyph outlines, the pictures' ink on the rasterised first page (pdftoppm).
# Screenshots in <build dir>/e2e/: the preview at full page and at page
# width, a selected picture with its handles, the page setup dialog.
#
# Needs the CUPS queue that scripts/test.sh sets up (PLOTEK_CUPS_QUEUE); skips
# where there is none.
set -euo pipefail
BUILD=${1:-build/release}
OUT=$BUILD/e2e
DEMO=$BUILD/demo/plotek_demo
QUEUE=${PLOTEK_CUPS_QUEUE:-}
if [ -z "$QUEUE" ] || ! lpstat -p "$QUEUE" >/dev/null 2>&1; then
  echo "e2e: no CUPS queue (PLOTEK_CUPS_QUEUE), skipped"
  exit 0
fi
mkdir -p "$OUT"
OUT=$(cd "$OUT" && pwd)
rm -f "$OUT"/*.png "$OUT"/*.pdf "$OUT"/*.pgm
CUPS_OUT=${HOME:-/root}/PDF   # cups-pdf writes the job owner's files here

# A desktop-like screen: 96 pixels per inch, so screen pictures keep the
# size the demo gives them.
source "$(dirname "$0")/xvfb_lib.sh"
start_xvfb "$OUT" e2e -dpi 96

fail() { echo "e2e: $*"; [ -f "$OUT/demo.out" ] && cat "$OUT/demo.out"; exit 1; }
alive() { kill -0 "$APP_PID" 2>/dev/null || fail "the demo died"; }
window() {  # window <exact name>: id of the first such mapped window, waiting for it
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    alive
    sleep 0.1
  done
  fail "window \"$1\" did not appear"
}
gone() {  # gone <exact name>: waits until no such window is mapped
  for _ in $(seq 100); do
    [ -z "$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true)" ] && return 0
    sleep 0.1
  done
  fail "window \"$1\" did not close"
}
# There is no window manager: clicks go to window-relative positions, and
# a window gets the keyboard only when focused explicitly.
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.3; }
shot() { sleep 0.5; import -window root "png:$OUT/$1.png"; echo "e2e: screenshot $OUT/$1.png"; }

QT_QPA_PLATFORM=xcb "$DEMO" >"$OUT/demo.out" 2>&1 &
APP_PID=$!
MAIN=$(window "You know you've been working too hard when you can smell your own trousers")
sleep 0.5

# The six buttons, by their places on the top panel (the centres of their
# layout rectangles, y 20).
press() { click "$MAIN" "$1" 20; alive; }
press 421   # "Try me too" (384, 8, 75 x 25)
press 511   # "Clear print buffer" (466, 8, 91 x 25)
press 66    # "Copy Graph1 to buffer" (6, 8, 121 x 25)
press 192   # "Copy Graph2 to buffer" (132, 8, 121 x 25)
press 318   # "Copy scribble to buffer" (258, 8, 121 x 25)
press 421   # "Try me too"
press 611   # "Show print preview" (560, 8, 103 x 25)
PREV=$(window "Print preview")
sleep 0.5
read -r PW PH < <(xdotool getwindowgeometry "$PREV" | awk '/Geometry/ { split($2, g, "x"); print g[1], g[2] }')
shot preview-full-page

# Where the pictures of page 1 are on the screen at full-page zoom: the page
# area is (sb height - 30) high, its width from the sheet's proportions,
# centred; sb is what the 73-pixel toolbar and the 30-pixel status bar leave.
SHEET_W_IN=11.6929 SHEET_H_IN=8.2677   # A4 landscape, the demo's printer setting
read -r AREA_X AREA_Y AREA_W PX_IN < <(python3 - "$PW" "$PH" "$SHEET_W_IN" "$SHEET_H_IN" <<'EOF'
import sys
pw, ph, sw, sh = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
area_h = ph - 73 - 30 - 30
area_w = int(area_h * sw / sh)
print(pw // 2 - area_w // 2, 73 + 15, area_w, sw / area_w)
EOF
)
at() {  # at <inches x> <inches y>: window coordinates of a sheet position
  python3 -c "import sys; print(int($AREA_X + $1 / $PX_IN), int($AREA_Y + $2 / $PX_IN))"
}

# The scribble (1, 1 inch; 660 x 73 pixels) dragged with the mouse: the drag
# starts at the first move with the button held, and the picture moves by
# the pointer's travel from there, less the handle's 2-pixel margin.
read -r SX SY < <(at 2.5 1.3)
xdotool mousemove --window "$PREV" "$SX" "$SY" mousedown 1
sleep 0.2
xdotool mousemove --window "$PREV" $((SX + 1)) $((SY + 1))
sleep 0.2
xdotool mousemove --window "$PREV" $((SX + 21)) $((SY + 11))
sleep 0.2
xdotool mousemove --window "$PREV" $((SX + 41)) $((SY + 21))
sleep 0.2
xdotool mouseup 1
MOUSE_DX=38 MOUSE_DY=18
sleep 0.3
# The second graph (4, 3 inches) selected by a click and moved with the keys.
read -r GX GY < <(at 5.5 4.5)
click "$PREV" "$GX" "$GY"
xdotool windowfocus --sync "$PREV"
xdotool key --delay 40 --repeat 20 Right
xdotool key --delay 40 --repeat 10 Down
KEY_DX=20 KEY_DY=10
shot preview-selected-picture
alive

# Printer setup: the CUPS queue (its name typed into the printer list),
# landscape, OK; then print all pages.
setup() {  # setup <keys that pick the printer in the focused printer list...>
  click "$PREV" 467 36   # "Printer setup"
  local dlg
  dlg=$(window "Page Setup")
  sleep 0.3
  xdotool windowfocus --sync "$dlg"
  xdotool key alt+p "$@"
  sleep 0.2
  xdotool key alt+a
  [ "${SHOT_SETUP:-}" ] && shot page-setup-dialog
  xdotool key Return
  gone "Page Setup"
}
# The printer list holds the system's queues in the order CUPS lists them,
# then "Print to PDF".
INDEX=$(lpstat -e | grep -n -x -F "$QUEUE" | cut -d: -f1)
[ -n "$INDEX" ] || fail "queue $QUEUE is not listed"
DOWNS=()
for _ in $(seq $((INDEX - 1))); do DOWNS+=(Down); done
touch "$OUT/cups.marker"
JOBS_BEFORE=$(lpstat -W completed -o "$QUEUE" 2>/dev/null | wc -l)
SHOT_SETUP=1 setup Home "${DOWNS[@]}"
click "$PREV" 412 36   # "Print all pages"
CUPS_PDF=""
for _ in $(seq 200); do
  CUPS_PDF=$(find "$CUPS_OUT" -maxdepth 1 -name '*Preview_module*.pdf' -newer "$OUT/cups.marker" 2>/dev/null | head -n 1 || true)
  [ -n "$CUPS_PDF" ] && ! lpstat -o "$QUEUE" 2>/dev/null | grep -q . && break
  sleep 0.1
done
[ -n "$CUPS_PDF" ] || fail "cups-pdf wrote no file into $CUPS_OUT"
[ "$(lpstat -W completed -o "$QUEUE" 2>/dev/null | wc -l)" -gt "$JOBS_BEFORE" ] || fail "the job did not go to $QUEUE"
sleep 0.5
cp "$CUPS_PDF" "$OUT/cups.pdf"
alive

# "Print to PDF" (the last printer of the list): its file dialog asks for
# the file name.
setup End
click "$PREV" 412 36
FILEDLG=$(window "Print to PDF")
xdotool windowfocus --sync "$FILEDLG"
xdotool key ctrl+a
xdotool type --delay 20 "$OUT/printed.pdf"
xdotool key Return
gone "Print to PDF"
for _ in $(seq 100); do [ -s "$OUT/printed.pdf" ] && break; sleep 0.1; done
[ -s "$OUT/printed.pdf" ] || fail "no file from Print to PDF"
alive

click "$PREV" 250 36   # "Page width"
shot preview-page-width
click "$PREV" 575 36   # "Close preview"
gone "Print preview"
alive

# ---- The files
python3 - "$OUT" "$PX_IN" "$MOUSE_DX" "$MOUSE_DY" "$KEY_DX" "$KEY_DY" <<'EOF'
import re, subprocess, sys
out, px_in = sys.argv[1], float(sys.argv[2])
mouse = (int(sys.argv[3]), int(sys.argv[4]))
keys = (int(sys.argv[5]), int(sys.argv[6]))
failures = []
def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok: failures.append(what)
def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout

def info(pdf):
    text = run("pdfinfo", pdf)
    pages = int(re.search(r"Pages:\s+(\d+)", text).group(1))
    w, h = map(float, re.search(r"Page size:\s+([\d.]+) x ([\d.]+)", text).groups())
    return pages, w, h

A4 = (595.28, 841.89)
def is_a4(w, h): return abs(min(w, h) - A4[0]) < 2 and abs(max(w, h) - A4[1]) < 2

# The sheet (A4 landscape) in inches, and the pictures of page 1 on it as the
# demo placed them (screen pictures at 96 pixels per inch) and the moves
# left them (screen pixels at the preview's zoom, px_in inches each).
SW, SH = 841.89 / 72, 595.28 / 72
scribble = (1 + mouse[0] * px_in, 1 + mouse[1] * px_in, 660 / 96, 73 / 96)
graph1 = (1.0, 3.0, 390 / 96, 306 / 96)
graph2 = (4 + keys[0] * px_in, 3 + keys[1] * px_in, 266 / 96, 306 / 96)

# -- Print to PDF: real text, vector only.
pdf = out + "/printed.pdf"
pages, w, h = info(pdf)
check(pages == 3, f"Print to PDF: {pages} pages (3)")
check(is_a4(w, h) and w > h, f"Print to PDF: sheet {w:.0f} x {h:.0f} pt (A4 landscape)")
images = run("pdfimages", "-list", pdf).strip().splitlines()[2:]
check(not images, f"Print to PDF: no images ({len(images)} found)")

# Words per page with their boxes in inches.
words = []
for page in re.split(r"<page ", run("pdftotext", "-bbox", pdf, "-"))[1:]:
    words.append([(m.group(5), float(m.group(1)) / 72, float(m.group(2)) / 72)
                  for m in re.finditer(r'xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)<', page)])
def first(page, word):
    for t, x, y in words[page]:
        if t == word: return x, y
    return None
# The whole sheet goes onto the printable area: the PDF printer keeps
# Qt's default 10-point margins.
m = 10 / 72
def on_paper(x, y): return m + x * (SW - 2 * m) / SW, m + y * (SH - 2 * m) / SH
any_ = first(0, "Any")
ex, ey = on_paper(scribble[0] + 100 / 96, scribble[1] + 20 / 96)   # its text at (100, 20) in the picture
check(any_ is not None and abs(any_[0] - ex) < 0.04 and abs(any_[1] - ey) < 0.06,
      f"scribble text (moved by the mouse) at {any_} in, expected ({ex:.3f}, {ey:.3f})")
for word, page, moved in (("Plotek", 1, (0, 0)), ("Dummy", 2, keys)):
    here, ref = first(0, word), first(page, word)
    if here is None or ref is None:
        check(False, f"\"{word}\" on pages 1 and {page + 1}")
        continue
    # Page 2 and 3 hold the same graphs unmoved (Try me too).
    dx, dy = here[0] - ref[0], here[1] - ref[1]
    want = on_paper(moved[0] * px_in, moved[1] * px_in)
    want = (want[0] - m, want[1] - m)
    check(abs(dx - want[0]) < 0.02 and abs(dy - want[1]) < 0.02,
          f"\"{word}\" on page 1 moved by ({dx:.3f}, {dy:.3f}) in against page {page + 1}, expected ({want[0]:.3f}, {want[1]:.3f})")
g1 = first(1, "Plotek")
check(g1 is not None and 1.0 < g1[0] < 1.0 + graph1[2] and 3.0 < g1[1] < 3.0 + graph1[3],
      f"graph 1 title on page 2 inside its picture at (1, 3) in: {g1}")

# -- cups-pdf: 3 pages of A4; its text is outlines, so the first page's ink
# is checked on a raster (30 pixels per inch). cups-pdf writes a landscape
# job on a portrait sheet, the content turned a quarter.
cups = out + "/cups.pdf"
pages, w, h = info(cups)
check(pages == 3, f"cups-pdf: {pages} pages (3)")
check(is_a4(w, h), f"cups-pdf: sheet {w:.0f} x {h:.0f} pt (A4)")
dpi = 30
subprocess.run(["pdftoppm", "-r", str(dpi), "-f", "1", "-l", "1", "-gray", cups, out + "/cups"], check=True,
               capture_output=True)
import glob
pgm = sorted(glob.glob(out + "/cups*.pgm"))[0]
data = open(pgm, "rb").read()
hdr = re.match(rb"P5\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
iw, ih = int(hdr.group(1)), int(hdr.group(2))
pix = data[hdr.end():]
portrait = ih > iw
def ink_at(x, y, turn):
    """Ink at sheet inches (x, y) of the landscape sheet; turn picks the quarter turn."""
    if portrait:
        px, py = (y, SW - x) if turn == 0 else (SH - y, x)
    else:
        px, py = x, y
    i, j = int(px * dpi), int(py * dpi)
    return 0 <= i < iw and 0 <= j < ih and pix[j * iw + i] < 200
step = 1 / dpi
def count(rect, turn, inset=0.0):
    x0, y0, x1, y1 = rect[0] + inset, rect[1] + inset, rect[0] + rect[2] - inset, rect[1] + rect[3] - inset
    n, y = 0, y0
    while y < y1:
        x = x0
        while x < x1:
            n += ink_at(x, y, turn)
            x += step
        y += step
    return n
def grow(r, d): return (r[0] - d, r[1] - d, r[2] + 2 * d, r[3] + 2 * d)
def inside_any(x, y, rects): return any(r[0] <= x <= r[0] + r[2] and r[1] <= y <= r[1] + r[3] for r in rects)
pictures = [scribble, graph1, graph2]
def stray(turn):
    """Ink outside every picture (0.1 inch of slack)."""
    rects = [grow(r, 0.1) for r in pictures]
    n, total, y = 0, 0, 0.0
    while y < SH:
        x = 0.0
        while x < SW:
            if ink_at(x, y, turn):
                total += 1
                n += not inside_any(x, y, rects)
            x += step
        y += step
    return n, total
turn = min((0, 1), key=lambda t: stray(t)[0] - stray(t)[1] * 0.01) if portrait else 0
bad, total = stray(turn)
check(total > 500 and bad <= total // 200, f"cups-pdf page 1: {bad} of {total} ink pixels outside the pictures")
for name, r in (("scribble", scribble), ("graph 1", graph1), ("graph 2", graph2)):
    n = count(r, turn, 0.1)
    check(n > 50, f"cups-pdf page 1: {name} inked where placed ({n} pixels)")
# The moves, on paper: the strip the scribble moved into on the right, and
# the strip beyond graph 2's old right edge.
def strip(x0, x1, y0, y1): return (x0, y0, x1 - x0, y1 - y0)
for name, r in (("scribble", strip(1 + 660 / 96 + 0.1, scribble[0] + scribble[2] - 0.1, scribble[1] + 0.1, scribble[1] + scribble[3] - 0.1)),
                ("graph 2", strip(4 + 266 / 96 + 0.05, graph2[0] + graph2[2] - 0.15, graph2[1] + 0.5, graph2[1] + graph2[3] - 0.5))):
    n = count(r, turn)
    check(n > 3, f"cups-pdf page 1: {name} reaches past its old place ({n} pixels)")
sys.exit(1 if failures else 0)
EOF
echo "e2e: printed as a user prints; files in $OUT (printed.pdf, cups.pdf)"
