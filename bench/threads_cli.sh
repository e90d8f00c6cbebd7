#!/bin/sh
# The thread count side by side, through texora-cli as a user runs it: each case at --threads 1
# and --threads 4 in turn, RUNS times (default 5), with the median wall times and their ratio,
# and every pair of files compared byte for byte.
#   - bake of the default sphere, --size 2048 --depth 2048, Sunrays to TGA (target: ratio 0.45)
#   - Bake Shadow of it, Cook-Torrance, self shadow, to TGA (target: ratio 0.45)
#   - texora-cli info of the 1,002,528-triangle grid OBJ (target: ratio 0.5)
#   - Bake Shadow of that OBJ at 2048 / 2048, its peak resident memory (target: 1 GiB)
# Usage: bench/threads_cli.sh [BUILD_DIR]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
build=${1:-"$here/../build"}
cli="$build/texora-cli"
runs=${RUNS:-5}
[ -x "$cli" ] || { echo "no $cli: build the texora-cli target first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "no /usr/bin/time: apt-get install time" >&2; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM
mkdir "$dir/1" "$dir/4"

# A source picture: the sphere's own template, 511 x 511 with alpha.
"$cli" template --sphere --direction 1 --width 256 --out "$dir/source.png" > /dev/null 2>&1

write_grid_obj "$dir/grid.obj"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# case NAME OUTPUT_NAME ARGS...: RUNS pairs of runs, then the medians and the ratio.
case_pair() {
    name=$1; file=$2; shift 2
    : > "$dir/t1"; : > "$dir/t4"
    i=0
    while [ $i -lt "$runs" ]; do
        for t in 1 4; do
            if [ -n "$file" ]; then
                r=$(measure "$cli" "$@" --threads $t --out "$dir/$t/$file" --overwrite)
                [ $i -gt 0 ] || [ $t = 1 ] || cmp -s "$dir/1/$file" "$dir/4/$file" || {
                    echo "$name: the files of --threads 1 and --threads 4 differ" >&2; exit 1; }
            else
                r=$(measure "$cli" "$@" --threads $t)
                cp "$dir/out.txt" "$dir/$t/out.txt"
            fi
            echo "$r" | cut -d' ' -f1 >> "$dir/t$t"
        done
        i=$((i + 1))
    done
    [ -n "$file" ] || cmp -s "$dir/1/out.txt" "$dir/4/out.txt" || { echo "$name: outputs differ" >&2; exit 1; }
    m1=$(median < "$dir/t1"); m4=$(median < "$dir/t4")
    printf "%-34s --threads 1 %6.2f s   --threads 4 %6.2f s   ratio %.2f\n" "$name" "$m1" "$m4" \
        "$(echo "$m4 $m1" | awk '{ print $1 / $2 }')"
}

echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo), load $(cut -d' ' -f1-3 /proc/loadavg)"
case_pair "sphere Sunrays 2048/2048 TGA" s.tga bake --sphere --source "1=$dir/source.png" --size 2048 --depth 2048
case_pair "sphere Bake Shadow 2048/2048 TGA" h.tga bake --sphere --shadow --lighting cook-torrance --size 2048 --depth 2048
case_pair "info of the 1M-triangle OBJ" "" info "$dir/grid.obj"
set -- $(measure "$cli" bake "$dir/grid.obj" --shadow --lighting cook-torrance --size 2048 --depth 2048 --out "$dir/grid.tga" --threads 4)
printf "%-34s %6.2f s, peak %d KiB (%.0f MiB)\n" "1M-triangle OBJ Bake Shadow" "$1" "$2" "$(echo "$2" | awk '{ print $1 / 1024 }')"
[ "$2" -le 1048576 ] || { echo "the Bake Shadow of the 1M-triangle OBJ peaked above 1 GiB" >&2; exit 1; }
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
