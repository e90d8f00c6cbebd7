#!/bin/sh
# An object of many small parts through texora-cli: a 2,000-material OBJ (one triangle per
# material, all sharing four corners, so every part is painted over half its texture) baked from
# one direction at 512 to PNG, RUNS times (default 3), with the median wall time and the peak
# resident memory against the targets of 10 s and 2 GiB; then the 100,000-material version, which
# must be refused with a message. With OLD_BUILD, that build's texora-cli runs each time beside
# this one, for the ratio of the medians, and the files of both are compared byte for byte.
# Usage: bench/many_parts.sh [BUILD_DIR [OLD_BUILD]]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
build=${1:-"$here/../build"}
old=${2:-}
runs=${RUNS:-3}
check_cli "$build" "$old"

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM

# write_parts_obj FILE COUNT: COUNT materials, one triangle each, the two halves of one quad in turn.
write_parts_obj() {
    awk -v n="$2" 'BEGIN {
        print "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0.5\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1"
        for (i = 0; i < n; ++i)
            printf "usemtl m%d\n%s\n", i, (i % 2 == 0) ? "f 1/1 2/2 3/3" : "f 1/1 3/3 4/4"
    }' > "$1"
}
write_parts_obj "$dir/parts.obj" 2000
write_parts_obj "$dir/huge.obj" 100000
# write_noise_tga FILE: a 256 x 256 picture of noise over a gradient, uncompressed 24-bit TGA: no
# two neighbours alike, as in a photograph, so the packed textures get no help from runs.
write_noise_tga() {
    LC_ALL=C awk 'BEGIN {
        printf "%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c", 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 24, 32
        seed = 12345
        for (i = 0; i < 3 * 65536; ++i) {
            seed = (seed * 1103515245 + 12345) % 2147483648
            printf "%c", 1 + (int(i / 768) + int(seed / 65536) % 64) % 255
        }
    }' > "$1"
}
write_noise_tga "$dir/source.tga"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: > "$dir/new.t"; : > "$dir/old.t"; : > "$dir/new.kb"
i=0
while [ $i -lt "$runs" ]; do
    for which in new old; do
        [ $which = new ] && bin=$cli || bin=${old:+$old/texora-cli}
        [ -n "$bin" ] || continue
        rm -rf "$dir/$which"; mkdir "$dir/$which"
        # The stack without matching, as builds before 0.2.0 bake by default, so both agree.
        r=$(measure "$bin" bake "$dir/parts.obj" --source "0=$dir/source.tga" --blend stack --match-colours off \
            --out "$dir/$which/t.png")
        echo "${r% *}" >> "$dir/$which.t"
        [ $which = old ] || echo "${r#* }" >> "$dir/new.kb"
    done
    [ -z "$old" ] || [ $i -gt 0 ] || diff -r "$dir/new" "$dir/old" > /dev/null ||
        { echo "the two builds wrote different files" >&2; exit 1; }
    i=$((i + 1))
done
files=$(ls "$dir/new" | wc -l)
seconds=$(median < "$dir/new.t")
kib=$(sort -n "$dir/new.kb" | tail -1)
echo "2,000 parts, one direction at 512 to PNG ($files files): median $seconds s, peak $((kib / 1024)) MiB (targets 10 s, 2048 MiB)"
[ -z "$old" ] || echo "old build: median $(median < "$dir/old.t") s, ratio new / old $(awk -v a="$seconds" -v b="$(median < "$dir/old.t")" 'BEGIN { printf "%.2f", a / b }')"

status=0
if "$cli" bake "$dir/huge.obj" --source "0=$dir/source.tga" --out "$dir/huge.png" > /dev/null 2> "$dir/huge.err"; then
    echo "100,000 parts: baked, not refused" >&2; status=1
else
    echo "100,000 parts: refused: $(head -1 "$dir/huge.err")"
fi
awk -v s="$seconds" 'BEGIN { exit !(s < 10) }' || { echo "over 10 s" >&2; status=1; }
[ "$kib" -lt $((2 * 1024 * 1024)) ] || { echo "over 2 GiB" >&2; status=1; }
exit $status
