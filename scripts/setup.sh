#!/usr/bin/env bash
# Installs what building, testing and running Vorn needs on Debian 12. Idempotent.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  libgtest-dev libbenchmark-dev libinih-dev libcpp-httplib-dev libssl-dev openssl
  qt6-base-dev qt6-webengine-dev qt6-webchannel-dev libgl-dev
  fonts-wqy-microhei xvfb xauth
  clang libclang-rt-14-dev
  desktop-file-utils appstream dpkg-dev groff-base
  time
)

missing=()
for package in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing: ${missing[*]}"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
