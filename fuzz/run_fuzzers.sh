#!/usr/bin/env bash
# Builds every fuzz/fuzz_*.cpp with clang (ASan + UBSan + libFuzzer) in build-fuzz/ and runs each
# target for SECONDS (default 60), seeded from the shared corpus and fuzz/seeds. Fails if any
# target finds a crash. With TARGET names, only those are built and run. With TEXORA_FUZZ_RUNS
# set, a target stops after that many executions if SECONDS have not passed first.
# TEXORA_CORPUS_DIR names the corpus when it is not shared/corpus beside the checkout.
# Usage: [TEXORA_FUZZ_RUNS=N] fuzz/run_fuzzers.sh [SECONDS [TARGET...]]
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
corpus="${TEXORA_CORPUS_DIR:-$root/../shared/corpus}"
build="$root/build-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DTEXORA_FUZZ=ON -DTEXORA_BUILD_APP=OFF \
    -DTEXORA_BUILD_TESTS=OFF -DTEXORA_BUILD_BENCH=OFF >/dev/null

targets=("${@:2}")
if ((${#targets[@]} == 0)); then
    for source in "$root"/fuzz/fuzz_*.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

# The corpus files a target starts from; none for a target without a match. The mesh targets take
# the small files only: a run of one 100 KB file costs as much as runs of hundreds of small ones.
seed_files() {
    case "$1" in
        fuzz_png) find "$corpus/pngsuite/png" -name '*.png' ;;
        fuzz_tga) find "$corpus/tga" -name '*.tga' ;;
        fuzz_bmp) find "$corpus/bmpsuite" -name '*.bmp' ;;
        fuzz_psd) find "$corpus/psd" -name '*.psd' ;;
        fuzz_obj) find "$corpus/mesh/obj" "$root/tests/data/obj" "$root/tests/data/crashers" -iname '*.obj' -size -16k ;;
        fuzz_collada) find "$corpus/mesh/dae" -iname '*.dae' -size -16k ;;
        fuzz_project) find "$root/fuzz/seeds/project" -name '*.texora' ;;
        fuzz_jpeg) find "$root/fuzz/seeds/jpeg" "$root/tests/data/crashers" -name '*.jpg' ;;
        # The formats read through assimp: the kept files of tests/data/mesh and crashers.
        fuzz_glb | fuzz_ply | fuzz_stl | fuzz_fbx | fuzz_3ds | fuzz_x3d | fuzz_3mf)
            find "$root/tests/data/mesh" "$root/tests/data/crashers" -iname "*.${1#fuzz_}" ;;
        *) ;;
    esac
}

failed=()
for target in "${targets[@]}"; do
    seeds="$build/seeds/$target"
    artifacts="$build/artifacts/$target"
    rm -rf "$seeds"
    mkdir -p "$seeds" "$artifacts"
    # Folder and name, since bmpsuite repeats file names across its folders.
    while IFS= read -r file; do
        cp "$file" "$seeds/$(basename "$(dirname "$file")")_$(basename "$file")"
    done < <(seed_files "$target")

    extra=()
    [ -n "${TEXORA_FUZZ_RUNS:-}" ] && extra+=(-runs="$TEXORA_FUZZ_RUNS")
    # fuzz/NAME.dict, the keywords and markers of fuzz_NAME's format, if there is one.
    dict="$root/fuzz/${target#fuzz_}.dict"
    [ -f "$dict" ] && extra+=(-dict="$dict")
    echo "== $target: $seconds s from $(find "$seeds" -type f | wc -l) seed files"
    if ! "$build/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -max_len=500000 \
            -print_final_stats=1 -artifact_prefix="$artifacts/" "${extra[@]}" "$seeds"; then
        failed+=("$target")
    fi
done

if ((${#failed[@]} > 0)); then
    echo "crashes found by: ${failed[*]} (inputs in $build/artifacts/)" >&2
    exit 1
fi
echo "no crashes in ${#targets[@]} targets"
