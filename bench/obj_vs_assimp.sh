#!/bin/sh
# Loads the same 1,002,528-triangle OBJ with `texora-cli info` and with `assimp info`
# (Debian package assimp-utils) and prints wall time, peak memory and their ratios.
# Usage: bench/obj_vs_assimp.sh [BUILD_DIR]   (default: build, beside this folder)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
build=${1:-"$here/../build"}
cli="$build/texora-cli"
[ -x "$cli" ] || { echo "no $cli: build the texora-cli target first" >&2; exit 1; }
command -v assimp >/dev/null || { echo "no assimp: apt-get install assimp-utils" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "no /usr/bin/time: apt-get install time" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM
file="$dir/grid_1m.obj"

write_grid_obj "$file"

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
