#!/bin/sh
# Builds the QCustomPlot side of the performance cases and runs it in turns
# with our bench_render and bench_series_store, ROUNDS times (default 3), so
# that both sides are measured in the same session. Needs
# libqcustomplot2.1-qt6 and libqcustomplot-dev (bench only). Results go to
# build/release/peer/.
#   sh bench/peer/run.sh [benchmark filter]
set -e
cd "$(dirname "$0")/../.."
out=build/release/peer
mkdir -p "$out"
g++ -std=c++17 -O2 -march=native -fPIC bench/peer/qcp_peer.cpp -o "$out/qcp_peer" \
    $(pkg-config --cflags Qt6Widgets Qt6PrintSupport Qt6Svg) \
    -lQCustomPlotQt6 -lQt6Svg -lQt6PrintSupport -lQt6Widgets -lQt6Gui -lQt6Core
export QT_QPA_PLATFORM=offscreen
filter=${1:-.}
: > "$out/peer.tsv"
: > "$out/ours.txt"
i=1
while [ "$i" -le "${ROUNDS:-3}" ]; do
  "$out/qcp_peer" 50 | sed "s/^/run$i\t/" >> "$out/peer.tsv"
  build/release/bench/bench_render --benchmark_filter="$filter" --benchmark_min_time=0.2 >> "$out/ours.txt" 2>/dev/null
  build/release/bench/bench_series_store --benchmark_filter='AddPoint_Ascending|ComputeFit_(Linear|Quadratic|Spline)' >> "$out/ours.txt" 2>/dev/null
  build/release/bench/bench_fits --benchmark_filter='BM_(Linear|Quadratic|Spline)$' >> "$out/ours.txt" 2>/dev/null
  i=$((i + 1))
done
cat "$out/peer.tsv"
grep -E '^BM_' "$out/ours.txt"
