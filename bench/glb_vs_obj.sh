#!/bin/sh
# Loads the same 1,002,528-triangle mesh as OBJ and as binary glTF (`assimp export` of that OBJ)
# with `texora-cli info`, best of RUNS (default 3) each, and prints wall time, peak memory and
# the glb/OBJ ratios.
# Usage: bench/glb_vs_obj.sh [BUILD_DIR [RUNS]]   (default: build, beside this folder)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
check_cli "${1:-"$here/../build"}"
runs=${2:-3}
command -v assimp >/dev/null || { echo "no assimp: apt-get install assimp-utils" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM
write_grid_obj "$dir/grid_1m.obj"
assimp export "$dir/grid_1m.obj" "$dir/grid_1m.glb" glb2 >/dev/null

echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
# best: the least wall time over the runs, with that run's peak memory.
best() {
    file=$1
    b_s=""; b_kb=""
    i=0
    while [ "$i" -lt "$runs" ]; do
        set -- $(measure "$cli" info "$file")
        grep -q '"default_sphere": false' "$dir/out.txt" || { echo "texora-cli did not read $file" >&2; exit 1; }
        if [ -z "$b_s" ] || awk -v a="$1" -v b="$b_s" 'BEGIN { exit !(a < b) }'; then b_s=$1; b_kb=$2; fi
        i=$((i + 1))
    done
    echo "$b_s $b_kb"
}
set -- $(best "$dir/grid_1m.obj"); obj_s=$1; obj_kb=$2
set -- $(best "$dir/grid_1m.glb"); glb_s=$1; glb_kb=$2
for f in obj glb; do echo "$f: $(wc -c < "$dir/grid_1m.$f") bytes"; done

awk -v os="$obj_s" -v ok="$obj_kb" -v gs="$glb_s" -v gk="$glb_kb" 'BEGIN {
    printf "%-24s %10s %12s\n", "", "wall s", "max RSS MB"
    printf "%-24s %10.2f %12.0f\n", "texora-cli info .obj", os, ok / 1024
    printf "%-24s %10.2f %12.0f\n", "texora-cli info .glb", gs, gk / 1024
    printf "%-24s %10.2f %12.2f\n", "ratio glb/obj", (os > 0 ? gs / os : 0), (ok > 0 ? gk / ok : 0)
}'
