#!/bin/sh
# Peak resident memory of one Bake Shadow at TxWidth 2048 and DepthMapWidth 2048 of a one-part
# object (the default sphere), which must stay under 1 GiB. The benchmark binary is run alone so
# that nothing else it does counts towards the peak.
#
# Usage: bench/bake_memory.sh [BUILD_DIR]   (default: build)
set -eu
build=${1:-build}
bench="$build/texora_bench"
if [ ! -x "$bench" ]; then
    echo "$bench not found: build the target texora_bench first" >&2
    exit 2
fi
log=$(mktemp)
trap 'rm -f "$log"' EXIT
/usr/bin/time -v "$bench" --benchmark_filter='^BM_BakeShadowPeakMemory' 2>"$log" >/dev/null
kib=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$log")
limit=$((1024 * 1024))
echo "Bake Shadow 2048/2048, one part: peak resident $kib KiB ($((kib / 1024)) MiB), limit $limit KiB"
if [ "$kib" -ge "$limit" ]; then
    echo "over the 1 GiB limit" >&2
    exit 1
fi
