#!/usr/bin/env bash
# Installs what is needed, builds the program and starts the window on the object file given as
# the first argument (or on the default sphere).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DTEXORA_BUILD_TESTS=OFF -DTEXORA_BUILD_BENCH=OFF
cmake --build "$root/build" -j "$jobs"
exec "$root/build/texora" "$@"
