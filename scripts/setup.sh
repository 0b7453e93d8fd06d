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
  time strace e2fsprogs mount
  libfuse3-dev fuse3
  nlohmann-json3-dev parallel jq
  slurmctld slurmd slurm-client munge openssh-server openssh-client
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  libicu-dev
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

missing=()
for package in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The browser's first start scans every font when the font cache is missing or stale, long
# enough to starve the client tests on a new machine; build it now (quick when up to date; the
# system cache as root, the user's own otherwise).
if command -v fc-cache > /dev/null; then
  fc-cache
fi
