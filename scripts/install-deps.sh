#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Safe to run again: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git python3
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-multimedia-dev qt6-websockets-dev qt6-charts-dev
  qt6-translations-l10n libqt6sql6-sqlite libqt6sql6-psql libqt6opengl6-dev
  postgresql
  librsvg2-dev libcairo2-dev libfontconfig-dev libpugixml-dev zlib1g-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth dbus dbus-x11 fonts-dejavu-core
  # The placement tests frame their windows under a real window manager.
  openbox x11-utils
  # The serif face texts without a font family get, installed in several copies (OpenType,
  # Type 1): the SVG engine's tests draw it by Qt from the copy librsvg uses.
  fonts-urw-base35
  # Wine's Tahoma, metric-compatible with the face the forms are designed in. It lies outside
  # fontconfig's folders: the program registers it with Qt alone (classlib/Fonts.h), so SVG
  # pictures drawn by librsvg keep fontconfig's faces.
  fonts-wine
  gstreamer1.0-plugins-base libx11-dev libxcb1-dev
  # The fuzz targets (clang's libFuzzer with ASan and UBSan) and the format check.
  clang libclang-rt-14-dev clang-format
  # The complexity of the SVG engine's functions (scripts/house-counts.py).
  pmccabe
)
# Optional: the editor draws SVG pictures in Inkscape (embedded under X11). Set
# ULV_WITH_INKSCAPE=1 to install it; without it the editor says it is not installed.
if [ "${ULV_WITH_INKSCAPE:-0}" = "1" ]; then
  PACKAGES+=(inkscape)
fi

# Optional: the browser side of the SVG engine benchmark (bench/svgengine/browser) runs the
# same drawing in headless Chromium. Pass --browser-bench (or set ULV_WITH_BROWSER_BENCH=1);
# tests never need it.
for arg in "$@"; do
  if [ "$arg" = "--browser-bench" ]; then ULV_WITH_BROWSER_BENCH=1; fi
done
if [ "${ULV_WITH_BROWSER_BENCH:-0}" = "1" ]; then
  PACKAGES+=(chromium)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
