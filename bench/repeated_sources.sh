#!/bin/sh
# Peak resident memory and time of texora-cli baking the default sphere from one 4000 x 3000
# picture given once and given to all six directions, and the same six with a copy of the file
# for each direction. The directions that are given one file hold one decoded picture, so the
# first two peaks differ by far less than the picture (46 MiB); six copies hold six.
#
# Usage: bench/repeated_sources.sh [BUILD_DIR] [OLD_BUILD_DIR]   (default: build; OLD_BUILD_DIR,
# a folder holding another texora-cli, is measured the same way beside it)
set -eu
here=$(dirname "$0")
. "$here/bench_lib.sh"
build=${1:-build}
old=${2:-}
check_cli "$build" "$old"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# An uncompressed 24-bit TGA, 4000 x 3000, of noise: its reader costs little beside the picture.
{
    printf '\000\000\002\000\000\000\000\000\000\000\000\000\240\017\270\013\030\040'
    head -c 36000000 /dev/urandom
} > "$dir/photo.tga"
for d in 0 1 2 3 4 5; do cp "$dir/photo.tga" "$dir/copy$d.tga"; done
once="--source 0=$dir/photo.tga"
six=""
copies=""
for d in 0 1 2 3 4 5; do
    six="$six --source $d=$dir/photo.tga"
    copies="$copies --source $d=$dir/copy$d.tga"
done

run() { # LABEL TEXORA-CLI OPTIONS...
    label=$1
    shift
    # shellcheck disable=SC2046
    set -- $(measure "$@")
    printf '  %-28s %6s s %8s KiB\n' "$label" "$1" "$2"
}

for cli_dir in "$build" $old; do
    program="$cli_dir/texora-cli"
    echo "$program:"
    for case in once six copies; do
        eval "sources=\$$case"
        case $case in
            once) label="one file, one direction" ;;
            six) label="one file, six directions" ;;
            copies) label="six copies, six directions" ;;
        esac
        # shellcheck disable=SC2086
        run "$label" "$program" bake --sphere --out "$dir/o.png" --overwrite $sources
    done
done
