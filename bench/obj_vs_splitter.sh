#!/bin/sh
# texora-cli info of generated grid OBJs of about 100k, 1M and 4M triangles against the bare
# std::from_chars line splitter (bench/line_splitter, target obj_line_splitter) on the same
# files: best wall time of RUNS (default 3) each, the time per triangle, their ratio and the peak
# resident memory per triangle. THREADS (default 1) is texora-cli's --threads; the splitter
# always runs on one thread. SIZES overrides the cells a side (default "224 708 1415").
# Targets: ratio at most 1.5 at one thread for 1M, time per triangle flat within 20 % over the
# sizes, at most 200 bytes per triangle and under 1 GB at 4M.
# Usage: bench/obj_vs_splitter.sh [BUILD_DIR]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
build=${1:-"$here/../build"}
check_cli "$build"
splitter="$build/obj_line_splitter"
[ -x "$splitter" ] || { echo "no $splitter: build the obj_line_splitter target first" >&2; exit 1; }
runs=${RUNS:-3}
threads=${THREADS:-1}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM

# Writes "wall-seconds kilobytes cpu-seconds" of the command to $dir/m.txt: the wall time to the
# millisecond (time -v gives hundredths), the peak RSS, and user plus system time, which a loaded
# machine disturbs less than the wall time.
measure_ms() {
    t0=$(date +%s.%N)
    /usr/bin/time -f "%M %U %S" -o "$dir/time.txt" "$@" > "$dir/out.txt" 2> "$dir/err.txt" || {
        echo "failed: $*" >&2; tail -5 "$dir/err.txt" >&2; exit 1; }
    t1=$(date +%s.%N)
    tail -1 "$dir/time.txt" | awk -v a="$t0" -v b="$t1" '{ printf "%.3f %d %.2f\n", b - a, $1, $2 + $3 }' > "$dir/m.txt"
}

# Sets b_s, b_kb and b_cpu: the least wall time over the runs, with that run's peak memory and
# CPU time.
best() {
    b_s=""; b_kb=""; b_cpu=""
    i=0
    while [ "$i" -lt "$runs" ]; do
        measure_ms "$@"
        read -r r_s r_kb r_cpu < "$dir/m.txt"
        if [ -z "$b_s" ] || awk -v a="$r_s" -v b="$b_s" 'BEGIN { exit !(a < b) }'; then
            b_s=$r_s; b_kb=$r_kb; b_cpu=$r_cpu
        fi
        i=$((i + 1))
    done
}

echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo); $(uptime)"
echo "texora-cli --threads $threads, best of $runs; cpu = user + system seconds"
printf "%10s %8s %8s %8s %8s %8s %8s %6s %6s %8s %6s\n" triangles "info s" "cpu s" "split s" "cpu s" \
    "info us" "split us" ratio "cpu r" "info MB" "B/tri"
for cells in ${SIZES:-224 708 1415}; do
    file="$dir/grid_$cells.obj"
    write_grid_obj "$file" "$cells"
    triangles=$((2 * cells * cells))
    best "$cli" --threads "$threads" info "$file"
    grep -q '"default_sphere": false' "$dir/out.txt" || { echo "texora-cli did not read $file" >&2; exit 1; }
    info_s=$b_s; info_kb=$b_kb; info_cpu=$b_cpu
    best "$splitter" "$file"
    awk -v n="$triangles" -v is="$info_s" -v ik="$info_kb" -v ic="$info_cpu" -v ss="$b_s" -v sc="$b_cpu" 'BEGIN {
        printf "%10d %8.3f %8.2f %8.3f %8.2f %8.3f %8.3f %6.2f %6.2f %8.0f %6.0f\n", n, is, ic, ss, sc,
            is / n * 1e6, ss / n * 1e6, (ss > 0 ? is / ss : 0), (sc > 0 ? ic / sc : 0), ik / 1024, ik * 1024 / n }'
    rm -f "$file"
done
