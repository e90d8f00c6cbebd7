#!/bin/sh
# Overdraw through texora-cli: an OBJ of N triangles that all use the same three corners and
# texture points (N = 20,000: 280 KB; 100,000: 1.4 MB), so every face covers the same 31,000
# texels of the 512 texture, baked from direction 0 (which sees the triangle edge-on, so its
# depth map stays empty and the time is the texture passes') and with --shadow --blend angle
# --fill on. Then every command on stacks of 2,000 (28 KB) and 70,000 faces (980 KB, under the
# 1 MB of the bound): bake from each direction, 5 the one the faces face, whose depth map they
# overdraw, and with a shadow whose light they face; template from each direction at width
# 1024; info; dump. Prints the wall time and peak memory of each and fails when one takes more
# than 10 s or 1.2 GB; with OLD_BUILD, that build's texora-cli runs each case too (the second
# part: 2,000 faces only) and the files of both are compared byte for byte.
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
            # Stacked without matching unless the options say otherwise, as before 0.2.0, so the
            # builds' files compare.
            r=$(measure "$bin" bake "$dir/stacked.obj" --blend stack --match-colours off $options --out "$dir/$which.psd" \
                --overwrite)
            line="$line $which ${r% *} s $(( ${r#* } / 1024 )) MiB;"
        done
        if [ -n "$old" ] && ! cmp -s "$dir/new.psd" "$dir/old.psd"; then
            line="$line FILES DIFFER"; status=1
        fi
        echo "$line"
    done
done

# over_bound LINE SECONDS KB: marks LINE and the status when a run passes the bound.
over_bound() {
    if [ "$3" -gt 1200000 ] || [ "$(awk -v s="$2" 'BEGIN { print (s > 10) }')" = 1 ]; then
        echo "$1 OVER 10 s OR 1.2 GB"
        status=1
    else
        echo "$1"
    fi
}

for count in 2000 70000; do
    write_stacked_obj "$dir/stacked.obj" "$count"
    echo "$count faces, $(wc -c < "$dir/stacked.obj") bytes:"
    stack="--blend stack --match-colours off"
    for command in "bake 0" "bake 1" "bake 2" "bake 3" "bake 4" "bake 5" "shadow" "template 0" "template 2" \
        "template 5" info dump; do
        case $command in
        bake*) args="bake $dir/stacked.obj --source ${command#bake }=$dir/source.tga --depth 2048 $stack"
            out=o.psd ;;
        shadow) args="bake $dir/stacked.obj --shadow --light 0,0,-1 --depth 2048 --size 2048 $stack"; out=o.psd ;;
        template*) args="template $dir/stacked.obj --direction ${command#template } --width 1024"; out=o.png ;;
        *) args="$command $dir/stacked.obj"; out= ;;
        esac
        line="  $command:"
        worst=0
        for which in new old; do
            [ $which = new ] && bin=$cli || bin=${old:+$old/texora-cli}
            { [ -n "$bin" ] && { [ $which = new ] || [ "$count" = 2000 ]; }; } || continue
            mkdir -p "$dir/$which"
            [ -z "$out" ] || rm -f "$dir/$which/$out"
            # shellcheck disable=SC2086
            r=$(measure "$bin" $args ${out:+--out "$dir/$which/$out"})
            sed "s|$dir/$which/||g" "$dir/out.txt" > "$dir/$which/stdout.txt"
            line="$line $which ${r% *} s $(( ${r#* } / 1024 )) MiB;"
            [ $which = new ] && { seconds=${r% *}; worst=${r#* }; }
        done
        if [ -n "$old" ] && [ "$count" = 2000 ]; then
            if ! cmp -s "$dir/new/stdout.txt" "$dir/old/stdout.txt" ||
                { [ -n "$out" ] && ! cmp -s "$dir/new/$out" "$dir/old/$out"; }; then
                line="$line OUTPUTS DIFFER"; status=1
            fi
        fi
        over_bound "$line" "$seconds" "$worst"
    done
done
exit $status
