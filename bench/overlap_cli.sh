#!/bin/sh
# The work that overlaps, side by side with an older texora-cli, as a user runs it: each case
# run by the old and the new binary in turn, RUNS times (default 7), with the median wall times,
# their ratio and every pair of files compared byte for byte.
#   - Sunrays of the default sphere at --size 2048 --depth 2048 from a 4000 x 3000 PNG to TGA
#     (the picture decodes while the depth map is built) and to PNG (the encoder takes each
#     band while the next is composed as well)
# Usage: bench/overlap_cli.sh OLD_BUILD_DIR [BUILD_DIR] [THREADS...]  (threads default 4 15)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
old=${1:?usage: overlap_cli.sh OLD_BUILD_DIR [BUILD_DIR] [THREADS...]}
build=${2:-"$here/../build"}
[ $# -gt 2 ] && shift 2 || set -- 4 15
check_cli "$build" "$old"
runs=${RUNS:-7}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM
mkdir "$dir/old" "$dir/new"

# A photograph stand-in: a 4000 x 3000 RGB picture with grain, zlib level 6 as cameras' PNGs
# are, written by python (half a minute).
python3 - "$dir/photo.png" <<'EOF'
import struct, sys, zlib
w, h = 4000, 3000
seed = 12345
rows = bytearray()
for y in range(h):
    rows.append(0)
    for x in range(w):
        seed = (seed * 1664525 + 1013904223) & 0xFFFFFFFF
        g = (seed >> 24) & 15
        rows += bytes(((x // 16 + g) & 255, (y // 12 + g) & 255, ((x + y) // 28 + g) & 255))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
with open(sys.argv[1], "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))
EOF

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# case_pair NAME OUTPUT_NAME ARGS...: RUNS pairs of runs, then the medians and the ratio.
case_pair() {
    name=$1; file=$2; shift 2
    : > "$dir/told"; : > "$dir/tnew"
    i=0
    while [ $i -lt "$runs" ]; do
        for which in old new; do
            [ $which = old ] && bin="$old/texora-cli" || bin="$build/texora-cli"
            r=$(measure "$bin" "$@" --out "$dir/$which/$file" --overwrite)
            echo "$r" | cut -d' ' -f1 >> "$dir/t$which"
        done
        cmp -s "$dir/old/$file" "$dir/new/$file" || { echo "$name: the old and new files differ" >&2; exit 1; }
        i=$((i + 1))
    done
    mo=$(median < "$dir/told"); mn=$(median < "$dir/tnew")
    printf "%-40s old %6.2f s   new %6.2f s   ratio %.2f\n" "$name" "$mo" "$mn" \
        "$(echo "$mn $mo" | awk '{ print $1 / $2 }')"
}

echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), load $(cut -d' ' -f1-3 /proc/loadavg)"
for t in "$@"; do
    case_pair "Sunrays 2048/2048 to TGA, --threads $t" s.tga bake --sphere --source "4=$dir/photo.png" \
        --size 2048 --depth 2048 --threads "$t"
    case_pair "Sunrays 2048/2048 to PNG, --threads $t" s.png bake --sphere --source "4=$dir/photo.png" \
        --size 2048 --depth 2048 --threads "$t"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
