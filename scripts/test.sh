#!/usr/bin/env bash
# Sets everything up and runs the whole test suite: a Release build and a
# sanitizer build (address, undefined behaviour), every test under ctest in
# both, the fuzz targets for a bounded time and the end-to-end demo run under
# Xvfb. Any failure fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
bash scripts/setup.sh

export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-${TMPDIR:-/tmp}/runtime-$(id -u)}
mkdir -p -m 0700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen
LOGDIR=$ROOT/build/logs
mkdir -p "$LOGDIR"
jobs=$(nproc 2>/dev/null || echo 2)

# A CUPS daemon with a cups-pdf queue, so the system-printer path is tested.
# Only as root (it needs the spool); the printer tests skip that part otherwise.
CUPSD_PID=""
PREFIX=""
cleanup() {
  if [ -n "$PREFIX" ]; then rm -rf "$PREFIX"; fi
  if [ -n "$CUPSD_PID" ]; then
    lpadmin -x PDF 2>/dev/null || true
    kill -TERM "$CUPSD_PID" 2>/dev/null || true
    wait "$CUPSD_PID" 2>/dev/null || true
  fi
}
trap cleanup EXIT
if [ "$(id -u)" -eq 0 ] && [ -x /usr/sbin/cupsd ]; then
  if ! lpstat -r 2>/dev/null | grep -q 'is running'; then
    /usr/sbin/cupsd -f </dev/null >"$LOGDIR/cupsd.out" 2>&1 &
    CUPSD_PID=$!
    for _ in $(seq 100); do lpstat -r 2>/dev/null | grep -q 'is running' && break; sleep 0.1; done
  fi
  lpadmin -p PDF -E -v cups-pdf:/ -m lsb/usr/cups-pdf/CUPS-PDF_opt.ppd 2>/dev/null
  lpadmin -d PDF
  export PLOTEK_CUPS_QUEUE=PDF
fi

echo "== Release build"
bash scripts/build.sh release
(cd build/release && ctest --output-on-failure -j "$jobs")

echo "== Examples through the installed package, pkg-config and add_subdirectory"
PREFIX=$(mktemp -d "${TMPDIR:-/tmp}/plotek-prefix.XXXXXX")
cmake --install build/release --prefix "$PREFIX" >/dev/null
rm -rf build/examples build/embedded
cmake -S examples -B build/examples -DCMAKE_PREFIX_PATH="$PREFIX" >/dev/null
cmake --build build/examples -j "$jobs"
build/examples/minimal/minimal build/examples/minimal.png
build/examples/uiform/uiform build/examples/uiform.svg
PKG_CONFIG_PATH=$PREFIX/lib/pkgconfig g++ -fPIC examples/minimal/main.cpp \
  $(PKG_CONFIG_PATH=$PREFIX/lib/pkgconfig pkg-config --cflags --libs plotek) -o build/examples/minimal_pc
build/examples/minimal_pc build/examples/minimal_pc.pdf
# An application with its own "platform" target, Plotek as shared libraries,
# without GoogleTest or Google Benchmark.
cmake -S examples/embedded -B build/embedded -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
cmake --build build/embedded -j "$jobs"
(cd build/embedded && ./embedded embedded.pdf && ./minimal/minimal minimal.png && ./uiform/uiform uiform.png)

echo "== Sanitizer build"
bash scripts/build.sh asan
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$ROOT/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
(cd build/asan && ctest --output-on-failure -j "$jobs")

if ls fuzz/*.cpp >/dev/null 2>&1; then
  echo "== Fuzz targets"
  bash scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
fi

if [ -f scripts/smoke.sh ]; then
  echo "== End-to-end run under Xvfb"
  bash scripts/smoke.sh build/release
fi
echo "== All tests passed"
