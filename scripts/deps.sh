#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when they are missing.
# As root it installs them; for another user it prints the line to run and fails.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-qpa-plugins libqt6sql6-sqlite qt6-httpserver-dev qt6-websockets-dev python3-prometheus-client libgl-dev libudev-dev libmosquitto-dev libsystemd-dev libsodium-dev libavahi-client-dev libssl-dev mosquitto mosquitto-clients openssl
  googletest libgtest-dev libgmock-dev
  clang libclang-rt-14-dev clang-format
  xvfb xauth fonts-wqy-zenhei dbus-daemon at-spi2-core python3-pyatspi
  xvfb xauth fonts-wqy-zenhei
  chromium chromium-driver python3-selenium
  srecord binutils iproute2 util-linux procps curl
  desktop-file-utils appstream lintian dpkg-dev man-db file systemd
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages. Install them with:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
