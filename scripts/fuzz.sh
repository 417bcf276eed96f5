#!/usr/bin/env bash
# fuzz.sh [seconds]: builds the libFuzzer targets with clang and runs each for
# a bounded time under the address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLOTEK_FUZZ=ON >/dev/null
cmake --build build/fuzz -j "$(nproc 2>/dev/null || echo 2)"
mkdir -p build/fuzz/corpus
for bin in build/fuzz/fuzz/*; do
  [ -x "$bin" ] && [ -f "$bin" ] || continue
  name=$(basename "$bin")
  mkdir -p "build/fuzz/corpus/$name"
  echo "fuzz: $name for ${secs}s"
  # -timeout: an input that runs longer (a spinning loop) fails the run.
  "$bin" -max_total_time="$secs" -timeout=30 -print_final_stats=0 "build/fuzz/corpus/$name" \
    >"build/fuzz/$name.log" 2>&1 || { tail -50 "build/fuzz/$name.log"; exit 1; }
done
