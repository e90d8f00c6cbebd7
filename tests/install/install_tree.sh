#!/usr/bin/env bash
# Installs the build into a fresh staging tree: install_tree.sh BUILD_DIR DESTDIR PREFIX
set -euo pipefail
build="$1" destdir="$2" prefix="$3"
source "$(dirname "${BASH_SOURCE[0]}")/keep_manifest.sh"
keep_manifest "$build"
rm -rf "$destdir"
DESTDIR="$destdir" cmake --install "$build" --prefix "$prefix" >/dev/null
