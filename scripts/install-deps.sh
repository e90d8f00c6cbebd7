#!/usr/bin/env bash
# Installs the Debian packages that building, running and installing the window need, even on a
# minimal Debian (debootstrap's minbase); with --test also those that the tests, the sanitizer
# build, the benchmarks, the format check and the install checks need. Packages already present
# are not fetched again, so a machine that has them all needs no network and no root.
set -euo pipefail

build=(
  build-essential cmake pkg-config
  libpng-dev libjpeg-dev zlib1g-dev libpugixml-dev libexif-dev nlohmann-json3-dev libassimp-dev
  qt6-base-dev libqt6opengl6-dev libgl-dev libxkbcommon-dev qt6-qpa-plugins libgl1-mesa-dri
  librsvg2-bin
  # The README's install section: cpack's DEB generator runs file and dpkg-shlibdeps, the
  # commands use sudo, and the uninstall refreshes the desktop database.
  file dpkg-dev sudo desktop-file-utils
)
test=(
  xvfb xauth
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format assimp-utils
  appstream libxml2-utils man-db imagemagick libjpeg-turbo-progs time
  # The format check lists the files to check with git.
  git
  lintian
)

packages=("${build[@]}")
case "${1:-}" in
  --test) packages+=("${test[@]}") ;;
  "") ;;
  *)
    echo "usage: install-deps.sh [--test]" >&2
    exit 2
    ;;
esac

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
  if ! command -v sudo >/dev/null 2>&1; then
    echo "No sudo to install the missing packages; as root run: apt-get install ${missing[*]}" >&2
    exit 1
  fi
  sudo=(sudo)
fi
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
