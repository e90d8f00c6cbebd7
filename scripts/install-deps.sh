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

# The version of the npm package gltf-validator the tests run.
gltf_validator_version=2.0.0-dev.3.10

packages=("${build[@]}")
case "${1:-}" in
  --test) packages+=("${test[@]}") ;;
  "") ;;
  *)
    echo "usage: install-deps.sh [--test]" >&2
    exit 2
    ;;
esac

# The glTF validator runs under node; a node installed otherwise (with its own npm) will do.
if [ "${1:-}" = --test ] && ! command -v npm >/dev/null 2>&1; then
  packages+=(nodejs npm)
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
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
fi

# The Khronos glTF validator from the npm registry, into the source tree's .cache, where the
# export tests look for it (TEXORA_GLTF_VALIDATOR_DIR).
if [ "${1:-}" = --test ]; then
  root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  validator="$root/.cache/gltf-validator"
  if [ ! -f "$validator/node_modules/gltf-validator/package.json" ]; then
    echo "Installing the glTF validator into $validator"
    # Without the registry (an offline machine) the validator's tests skip rather than the run stop.
    npm install --prefix "$validator" --no-audit --no-fund --no-save "gltf-validator@$gltf_validator_version" ||
      echo "Could not install the glTF validator; the tests that run it will skip" >&2
  fi
fi
