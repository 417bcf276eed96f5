#!/usr/bin/env bash
# build.sh <release|asan>: configures and builds into build/<kind>.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
jobs=$(nproc 2>/dev/null || echo 2)
case "$kind" in
  release) cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null ;;
  asan)    cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPLOTEK_SANITIZE=ON -DPLOTEK_BENCH=OFF >/dev/null ;;
  *) echo "build.sh: unknown kind $kind" >&2; exit 2 ;;
esac
cmake --build "build/$kind" -j "$jobs"
