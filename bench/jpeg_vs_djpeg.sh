#!/bin/sh
# Decodes one 4000 x 3000 JPEG with texora's reader (into the 32-bit picture a source becomes,
# BM_DecodeJpegFile of texora_bench) and with djpeg (Debian package libjpeg-turbo-progs, to
# /dev/null) side by side, and prints both medians and their ratio (target: at most 1.5).
# Usage: bench/jpeg_vs_djpeg.sh [BUILD_DIR]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build"}
bench="$build/texora_bench"
[ -x "$bench" ] || { echo "no $bench: build the texora_bench target first" >&2; exit 1; }
command -v djpeg > /dev/null || { echo "no djpeg: apt-get install libjpeg-turbo-progs" >&2; exit 1; }
command -v cjpeg > /dev/null || { echo "no cjpeg: apt-get install libjpeg-turbo-progs" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM

# A photograph stand-in: smooth gradients with a fine pattern, 4:2:0 at quality 90.
awk 'BEGIN {
    w = 4000; h = 3000
    printf "P6\n%d %d\n255\n", w, h
    for (y = 0; y < h; ++y) {
        line = ""
        for (x = 0; x < w; ++x)
            line = line sprintf("%c%c%c", (x * 255 / w + (x * y) % 7) % 256, (y * 255 / h) % 256, ((x + y) % 97) * 2)
        printf "%s", line
    }
}' LC_ALL=C > "$dir/picture.ppm"
cjpeg -quality 90 -outfile "$dir/picture.jpg" "$dir/picture.ppm"
rm "$dir/picture.ppm"

runs=9
: > "$dir/djpeg"
i=0
while [ $i -lt $runs ]; do
    start=$(date +%s%N)
    djpeg -outfile /dev/null "$dir/picture.jpg"
    end=$(date +%s%N)
    echo $(((end - start) / 1000)) >> "$dir/djpeg"
    i=$((i + 1))
done
djpeg_ms=$(sort -n "$dir/djpeg" | awk '{ v[NR] = $1 } END { printf "%.1f", v[int((NR + 1) / 2)] / 1000 }')
texora_ms=$(TEXORA_JPEG="$dir/picture.jpg" "$bench" --benchmark_filter=BM_DecodeJpegFile \
    --benchmark_repetitions=$runs --benchmark_report_aggregates_only=true --benchmark_format=csv 2> /dev/null |
    awk -F, '/_median/ { printf "%.1f", $3 }')
echo "file: $(wc -c < "$dir/picture.jpg") bytes, 4000 x 3000"
echo "djpeg (process, to /dev/null): $djpeg_ms ms   texora DecodeJpeg + ToPicture32: $texora_ms ms"
echo "ratio texora / djpeg: $(echo "$texora_ms $djpeg_ms" | awk '{ printf "%.2f", $1 / $2 }')"
