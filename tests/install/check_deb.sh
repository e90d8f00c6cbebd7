#!/usr/bin/env bash
# The Debian package holds the programs and depends on the runtime libraries they link:
# check_deb.sh BUILD_DIR OUTPUT_DIR
set -euo pipefail
build="$1" out="$2"
source "$(dirname "${BASH_SOURCE[0]}")/keep_manifest.sh"
keep_manifest "$build"
rm -rf "$out"
mkdir -p "$out"
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >/dev/null
deb=("$out"/texora_*.deb)
[ -f "${deb[0]}" ] || { echo "FAIL: cpack wrote no texora_*.deb in $out" >&2; exit 1; }
depends="$(dpkg-deb -f "${deb[0]}" Depends)"
echo "Depends: $depends"
for package in libqt6core6 libqt6gui6 libqt6widgets6 libqt6opengl6 libqt6openglwidgets6 libpng16-16 \
  libjpeg62-turbo libpugixml1v5 libexif12 libassimp5 qt6-qpa-plugins; do
  grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || { echo "FAIL: Depends does not name $package" >&2; exit 1; }
done
[ "$(dpkg-deb -f "${deb[0]}" Section)" = graphics ] || { echo "FAIL: the section is not graphics" >&2; exit 1; }
contents="$(dpkg-deb -c "${deb[0]}")"
for file in ./usr/bin/texora ./usr/bin/texora-cli ./usr/libexec/texora/texora-mesh-reader ./usr/share/applications/ ./usr/share/man/man1/texora-cli.1; do
  grep -q " $file" <<<"$contents" || { echo "FAIL: the package lacks $file" >&2; exit 1; }
done
