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
  ccache  # compiles cached between test runs on one machine
  libfuse3-dev fuse3
  nlohmann-json3-dev parallel jq
  slurmctld slurmd slurm-client munge openssh-server openssh-client  # the cluster tests
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  libicu-dev
  # The Windows builds (scripts/test-windows.sh): MinGW-w64, wine, the packages' tools, and what
  # scripts/build-qt-mingw.sh needs to fetch and cross-build Debian's Qt source.
  g++-mingw-w64-x86-64-posix googletest zip unzip msitools wixl wine wine64 ninja-build qt6-base-dev-tools
)

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

# Another program (automatic updates, a second install) may hold the package manager's locks
# for a while: dpkg's lock is waited for by apt itself, the index lock of an update here; both
# for at most 10 minutes.
apt_get() {
  local tries=60 output
  while :; do
    if output=$($SUDO env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@" 2>&1); then
      printf '%s\n' "$output"
      return 0
    fi
    if ! grep -q -e 'Could not get lock' -e 'Unable to acquire the dpkg frontend lock' -e 'Unable to lock directory' \
         <<< "$output" || [ $((tries -= 1)) -le 0 ]; then
      printf '%s\n' "$output" >&2
      return 1
    fi
    echo "setup: the package manager is busy; waiting" >&2
    sleep 10
  done
}

missing=()
for package in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
# The cluster tests start these daemons by hand, on 127.0.0.1 from a temporary folder. Installed
# here, their packages would start and enable them as system services (sshd on every address):
# a policy-rc.d keeps them from starting while installing, and those installed now are disabled.
declare -A SERVICES=([slurmctld]=slurmctld [slurmd]=slurmd [munge]=munge [openssh-server]=ssh)
new_services=()
for package in "${missing[@]}"; do
  [ -n "${SERVICES[$package]:-}" ] && new_services+=("${SERVICES[$package]}")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt_get update -q
  made_policy=""
  if [ ${#new_services[@]} -gt 0 ] && [ ! -e /usr/sbin/policy-rc.d ]; then
    printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d > /dev/null
    $SUDO chmod 755 /usr/sbin/policy-rc.d
    made_policy=1
    trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
  fi
  apt_get install -y -q --no-install-recommends "${missing[@]}"
  if [ -n "$made_policy" ]; then
    $SUDO rm -f /usr/sbin/policy-rc.d
    trap - EXIT
  fi
  if [ ${#new_services[@]} -gt 0 ] && [ -d /run/systemd/system ]; then
    $SUDO systemctl disable --now "${new_services[@]}" 2> /dev/null || true
  fi
fi

# The browser's first start scans every font when the font cache is missing or stale, long
# enough to starve the client tests on a new machine; build it now (quick when up to date; the
# system cache as root, the user's own otherwise).
if command -v fc-cache > /dev/null; then
  fc-cache
fi
