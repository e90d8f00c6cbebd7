#!/bin/sh
# Loads the same 1,002,528-triangle OBJ with `texora-cli info` and with `assimp info`
# (Debian package assimp-utils) and prints wall time, peak memory and their ratios.
# Usage: bench/obj_vs_assimp.sh [BUILD_DIR]   (default: build, beside this folder)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build"}
cli="$build/texora-cli"
[ -x "$cli" ] || { echo "no $cli: build the texora-cli target first" >&2; exit 1; }
command -v assimp >/dev/null || { echo "no assimp: apt-get install assimp-utils" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "no /usr/bin/time: apt-get install time" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM
file="$dir/grid_1m.obj"

# The grid of bench/obj_load_bench.cpp, byte for byte: integer divisions printed with %.6f.
awk -v cells=708 'BEGIN {
    printf "# %d x %d grid, %d triangles\nusemtl Surface\n", cells, cells, 2 * cells * cells
    for (j = 0; j <= cells; ++j)
        for (i = 0; i <= cells; ++i)
            printf "v %.6f %.6f %.6f\n", i / cells, j / cells, ((i % 9) * (j % 7)) / 400
    for (j = 0; j <= cells; ++j)
        for (i = 0; i <= cells; ++i)
            printf "vt %.6f %.6f\n", i / cells, j / cells
    for (j = 0; j < cells; ++j)
        for (i = 0; i < cells; ++i) {
            a = j * (cells + 1) + i + 1; b = a + 1; c = a + cells + 2; d = a + cells + 1
            printf "f %d/%d %d/%d %d/%d\n", a, a, b, b, c, c
            printf "f %d/%d %d/%d %d/%d\n", c, c, d, d, a, a
        }
}' > "$file"

# Runs the command under /usr/bin/time -v; prints "seconds kilobytes".
measure() {
    /usr/bin/time -v "$@" > "$dir/out.txt" 2> "$dir/time.txt" || {
        echo "failed: $*" >&2; tail -5 "$dir/time.txt" >&2; exit 1; }
    awk -F': ' '
        /Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (k = 1; k <= n; ++k) s = s * 60 + t[k] }
        /Maximum resident set size/ { kb = $2 }
        END { printf "%.2f %d\n", s, kb }' "$dir/time.txt"
}

echo "file: $(wc -c < "$file") bytes, $(grep -c '^f ' "$file") triangles"
echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
set -- $(measure "$cli" info "$file"); texora_s=$1; texora_kb=$2
grep -q '"default_sphere": false' "$dir/out.txt" || { echo "texora-cli did not read the file" >&2; cat "$dir/out.txt" >&2; exit 1; }
set -- $(measure assimp info "$file"); assimp_s=$1; assimp_kb=$2

awk -v ts="$texora_s" -v tk="$texora_kb" -v as="$assimp_s" -v ak="$assimp_kb" 'BEGIN {
    printf "%-20s %10s %12s\n", "", "wall s", "max RSS MB"
    printf "%-20s %10.2f %12.0f\n", "texora-cli info", ts, tk / 1024
    printf "%-20s %10.2f %12.0f\n", "assimp info", as, ak / 1024
    printf "%-20s %10.2f %12.2f\n", "ratio texora/assimp", (as > 0 ? ts / as : 0), (ak > 0 ? tk / ak : 0)
}'
