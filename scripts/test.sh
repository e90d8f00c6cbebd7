#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: once in a release build and
# once under AddressSanitizer and UndefinedBehaviorSanitizer. Set TEXORA_FUZZ_SECONDS to also
# run every fuzz target for that many seconds.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"

bash "$root/scripts/install-deps.sh" --test
bash "$root/scripts/check-format.sh"

# The window tests need a display: every test run goes through a private Xvfb server.
display=(xvfb-run -a -s "-screen 0 1280x1024x24")

cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DTEXORA_BUILD_TESTS=ON -DTEXORA_BUILD_BENCH=ON -DTEXORA_BUILD_APP=ON -DTEXORA_WERROR=ON
cmake --build "$root/build" -j "$jobs"
"${display[@]}" ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

cmake -S "$root" -B "$root/build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEXORA_SANITIZE=ON -DTEXORA_BUILD_TESTS=ON -DTEXORA_BUILD_BENCH=OFF -DTEXORA_BUILD_APP=ON -DTEXORA_WERROR=ON
cmake --build "$root/build-asan" -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "${display[@]}" ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"

if [ -n "${TEXORA_FUZZ_SECONDS:-}" ]; then
  bash "$root/fuzz/run_fuzzers.sh" "$TEXORA_FUZZ_SECONDS"
fi
