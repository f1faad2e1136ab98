#!/usr/bin/env bash
# Installs the Debian packages the project needs, only when some are missing.
# Safe to run any number of times.
set -euo pipefail

packages=(
  # toolchain and test frameworks (clang and its runtimes only for `make fuzz`)
  g++ cmake ninja-build make pkg-config
  clang libclang-rt-14-dev llvm
  libgtest-dev libgmock-dev libbenchmark-dev
  # core libraries
  nlohmann-json3-dev libfmt-dev libcurl4-openssl-dev libarchive-dev libsodium-dev
  ca-certificates
  # GUI
  libimgui-dev libstb-dev libstb0 libfreetype-dev libglfw3-dev libgl-dev libx11-dev libxext-dev
  libgtk-3-dev libglib2.0-dev
  # fonts embedded at build time
  fonts-inter fonts-hack fonts-dejavu-core
  # read at run time when a text needs Chinese, Japanese or Korean
  fonts-wqy-microhei
  # peers and tools used by the program and its tests
  rclone procps openssl minisign libcpp-httplib-dev tzdata
  xvfb xauth x11-utils x11-xserver-utils imagemagick desktop-file-utils dbus-daemon libx11-dev libxtst-dev xdotool
  # systemd-analyze checks the printed timer units
  systemd
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
