#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need. Packages already present
# are not fetched again, so a machine that has them all needs no network.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libpng-dev libjpeg-dev zlib1g-dev libpugixml-dev
  qt6-base-dev libqt6opengl6-dev libgl-dev libxkbcommon-dev xvfb xauth qt6-qpa-plugins libgl1-mesa-dri
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format assimp-utils
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
