#!/usr/bin/env bash
# fuzz.sh [seconds]: builds the libFuzzer targets with clang and runs each for
# a bounded time under the address and undefined-behaviour sanitizers. The
# Qt-based targets paint on the offscreen platform; fuzz/seeds/<target> holds
# starting inputs where there are any.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
secs=${1:-60}
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}/runtime-$(id -u)}
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1}
export LSAN_OPTIONS=suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLOTEK_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$(nproc 2>/dev/null || echo 2)"
mkdir -p build/fuzz/corpus
for bin in build/fuzz/fuzz/*; do
  [ -x "$bin" ] && [ -f "$bin" ] || continue
  name=$(basename "$bin")
  mkdir -p "build/fuzz/corpus/$name"
  # New inputs go to the first corpus folder; the seeds are only read.
  flags=() seeds=()
  [ -f "fuzz/$name.dict" ] && flags+=("-dict=fuzz/$name.dict")
  [ -d "fuzz/seeds/$name" ] && seeds+=("fuzz/seeds/$name")
  echo "fuzz: $name for ${secs}s"
  # Inputs of full length from the start (the graph's settings take a few
  # hundred bytes); a single input slower than 30 s (a spinning loop) fails the run.
  "$bin" -max_total_time="$secs" -len_control=0 -timeout=30 -rss_limit_mb=4096 -print_final_stats=0 \
    "${flags[@]}" "build/fuzz/corpus/$name" "${seeds[@]}" \
    >"build/fuzz/$name.log" 2>&1 || { tail -50 "build/fuzz/$name.log"; exit 1; }
done
