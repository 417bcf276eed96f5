#!/usr/bin/env bash
# startup.sh [build dir] [rounds]: builds the QCustomPlot comparison window
# (needs libqcustomplot-dev, not a project dependency) and runs bench_startup
# against it. Without QCustomPlot it measures the demo alone.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
ROUNDS=${2:-20}
QCP_ARG=()
if [ -f /usr/include/qcustomplot.h ] && ls /usr/lib/*/libQCustomPlotQt6.so >/dev/null 2>&1; then
  mkdir -p "$BUILD/bench"
  # The same flags as the anchor harness builds its QCustomPlot programs with.
  g++ -std=c++17 -O2 -march=native -fPIC -Wall bench/startup/qcp_window.cpp -o "$BUILD/bench/qcp_window" \
    $(pkg-config --cflags Qt6Widgets Qt6PrintSupport) -lQCustomPlotQt6 -lQt6PrintSupport -lQt6Widgets -lQt6Gui -lQt6Core
  QCP_ARG=(--qcp="$BUILD/bench/qcp_window")
else
  echo "startup.sh: no QCustomPlot (apt-get install libqcustomplot-dev): measuring the demo alone" >&2
fi
"$BUILD/bench/bench_startup" "${QCP_ARG[@]}" --rounds="$ROUNDS"
