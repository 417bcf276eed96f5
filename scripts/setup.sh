#!/usr/bin/env bash
# Installs, idempotently, every Debian 12 package needed to build, test and run.
set -euo pipefail

PACKAGES=(
  build-essential cmake git python3
  qt6-base-dev qt6-svg-dev libgl-dev
  qt6-tools-dev libqt6opengl6-dev
  fonts-liberation fonts-liberation2
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xdotool xclip imagemagick poppler-utils x11-utils
  cups printer-driver-cups-pdf libcups2-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "setup: need root (or sudo) to install: ${missing[*]}" >&2; exit 1; }
  SUDO=sudo
fi
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
