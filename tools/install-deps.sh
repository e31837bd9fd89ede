#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build, test and run QEL IDE.
# As root it runs apt-get; otherwise it prints the command to run.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  as31 sdcc sdcc-ucsim
  gtkwave
  fonts-wqy-microhei fonts-dejavu-core
  qt6-translations-l10n
  xvfb xauth
  clang libclang-rt-14-dev
  desktop-file-utils shared-mime-info dpkg-dev file
  g++-mingw-w64-x86-64-posix wine64 googletest
  nlohmann-json3-dev neovim unzip
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Run as root: apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 0
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
