#!/usr/bin/env bash
# Installs the Debian packages the project needs, refreshing the package lists only when something
# is missing. Safe to run again: it does nothing on a machine that has everything.
set -euo pipefail

packages=(
  cmake ninja-build ccache g++ clang libclang-rt-dev clang-format
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-svg-dev libzip-dev
  xvfb xauth
  gputils gpsim python3-serial python3-pytest ser2net
  nlohmann-json3-dev dpkg-dev pkg-config groff-base
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
