#!/usr/bin/env bash
# Installs the Debian packages Vantel builds and tests with; skips what is present.
# `install-deps.sh hardening` adds the clang toolchain of the sanitized suite and the
# fuzz targets (`make test-sanitized`, `make fuzz`).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config make
  qt6-base-dev qt6-base-dev-tools qt6-l10n-tools qt6-tools-dev qt6-svg-dev qt6-image-formats-plugins
  qt6-translations-l10n
  libqt6svg6 libxkbcommon-dev
  libxcb1-dev libxcb-xtest0-dev libxcb-res0-dev libx11-dev libxtst-dev libatspi2.0-dev at-spi2-core
  libcurl4-openssl-dev libssl-dev openssl ca-certificates
  libcpp-httplib-dev libbenchmark-dev
  xvfb openbox dbus dbus-x11 fonts-noto-cjk
  xdotool x11-utils x11-xserver-utils xclip imagemagick trayer xcompmgr xterm
  python3 python3-gi gir1.2-gtk-3.0 gir1.2-gtk-4.0 gir1.2-webkit2-4.1 gir1.2-atspi-2.0 python3-pyqt5 termit
  firefox-esr
)
if [ "${1:-}" = hardening ]; then
  packages+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
