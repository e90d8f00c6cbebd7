#!/bin/sh
# Overdraw through texora-cli: an OBJ of N triangles that all use the same three corners and
# texture points (N = 20,000: 280 KB; 100,000: 1.4 MB), so every face covers the same 31,000
# texels of the 512 texture, baked from direction 0 (which sees the triangle edge-on, so its
# depth map stays empty and the time is the texture passes') and with --shadow --blend angle
# --fill on. Prints the wall time and peak memory of each; with OLD_BUILD, that build's
# texora-cli runs each case too and the layered files of both are compared byte for byte.
# Usage: bench/stacked_faces.sh [BUILD_DIR [OLD_BUILD]]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
. "$here/bench_lib.sh"
build=${1:-"$here/../build"}
old=${2:-}
check_cli "$build" "$old"

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT INT TERM

# write_stacked_obj FILE COUNT: COUNT copies of one face.
write_stacked_obj() {
    awk -v n="$2" 'BEGIN {
        print "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.1 0.1\nvt 0.6 0.1\nvt 0.1 0.6"
        for (i = 0; i < n; ++i)
            print "f 1/1 2/2 3/3"
    }' > "$1"
}
# A 64 x 64 uncompressed 24-bit TGA of a gradient.
LC_ALL=C awk 'BEGIN {
    printf "%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c%c", 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 64, 0, 24, 32
    for (i = 0; i < 4096; ++i)
        printf "%c%c%c", 1 + i % 64 * 3, 1 + int(i / 64) * 3, 100
}' > "$dir/source.tga"

status=0
for count in 20000 100000; do
    write_stacked_obj "$dir/stacked.obj" "$count"
    for options in "--source 0=$dir/source.tga" "--source 0=$dir/source.tga --shadow --blend angle --fill on"; do
        extra=${options#"--source 0=$dir/source.tga"}
        line="$count faces, direction 0${extra:+ +$extra}:"
        for which in new old; do
            [ $which = new ] && bin=$cli || bin=${old:+$old/texora-cli}
            [ -n "$bin" ] || continue
            # shellcheck disable=SC2086
            r=$(measure "$bin" bake "$dir/stacked.obj" $options --out "$dir/$which.psd" --overwrite)
            line="$line $which ${r% *} s $(( ${r#* } / 1024 )) MiB;"
        done
        if [ -n "$old" ] && ! cmp -s "$dir/new.psd" "$dir/old.psd"; then
            line="$line FILES DIFFER"; status=1
        fi
        echo "$line"
    done
done
exit $status
