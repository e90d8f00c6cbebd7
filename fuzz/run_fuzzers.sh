#!/usr/bin/env bash
# Builds every fuzz/fuzz_*.cpp with clang (ASan + UBSan + libFuzzer) in build-fuzz/ and runs each
# target for SECONDS (default 60), seeded from the shared corpus and fuzz/seeds. Fails if any
# target finds a crash. With TARGET names, only those are built and run. With TEXORA_FUZZ_RUNS
# set, a target stops after that many executions if SECONDS have not passed first.
# TEXORA_CORPUS_DIR names the corpus when it is not shared/corpus beside the checkout. With
# TEXORA_FUZZ_JOBS=N each target runs in N worker processes at once (TEXORA_FUZZ_RUNS is then the
# runs of all of them together) and the executions of all of them are reported summed; the
# workers go on past a crash, a timeout or running out of memory, each kept in the artifacts
# folder, and the run fails at the end if there was any.
# Usage: [TEXORA_FUZZ_RUNS=N] [TEXORA_FUZZ_JOBS=N] fuzz/run_fuzzers.sh [SECONDS [TARGET...]]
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

# The assimp command's name of each mesh target's formats, for the seeds converted from the
# corpus OBJ files.
export_formats() {
    case "$1" in
        fuzz_glb) echo glb2 ;;
        fuzz_ply) echo ply plyb ;;
        fuzz_stl) echo stl stlb ;;
        fuzz_fbx) echo fbx fbxa ;;
        fuzz_3ds) echo 3ds ;;
        fuzz_x3d) echo x3d ;;
        fuzz_3mf) echo 3mf ;;
        *) ;;
    esac
}

# Each corpus OBJ converted by the assimp command into the target's formats, into folder $2;
# nothing without the command.
converted_seeds() {
    command -v assimp >/dev/null || return 0
    local format file ext="${1#fuzz_}"
    for format in $(export_formats "$1"); do
        while IFS= read -r file; do
            assimp export "$file" "$2/converted-$format-$(basename "$file" .obj).$ext" "$format" >/dev/null 2>&1 || true
        done < <(find "$corpus/mesh/obj" -name '*.obj')
    done
}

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
        # With the library in the fuzzer's process, the kept files it crashes on would end every
        # run at its first input.
        fuzz_glb | fuzz_ply | fuzz_stl | fuzz_fbx | fuzz_3ds | fuzz_x3d | fuzz_3mf)
            if [ -n "${TEXORA_FUZZ_IN_PROCESS:-}" ]; then
                find "$root/tests/data/mesh" -iname "*.${1#fuzz_}"
            else
                find "$root/tests/data/mesh" "$root/tests/data/crashers" -iname "*.${1#fuzz_}"
            fi ;;
        *) ;;
    esac
}

# Where a kept input of a mesh target ($2) fails: "library" when the first frame of the report
# past the sanitizer's own and the C library's lies in the assimp library, "ours" when it lies in
# our code, "alone" when it does not fail when run again by itself. Each such input must also be
# refused, not fail, when read as the programs read it (the mesh reader program).
classify() {
    local target="$1" file="$2" report frame
    report="$(TEXORA_FUZZ_IN_PROCESS=1 "$build/$target" -timeout=3 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
        -detect_leaks=0 "$file" 2>&1)" && { echo alone; return; }
    frame="$(grep -E '^ +#[0-9]+ ' <<<"$report" | grep -vE 'sanitizer|asan|fuzzer::|libc\.so|libstdc|libgcc|operator (new|delete)|__interceptor|__(mem|str)[a-z]*_|nptl/|sysdeps/|stdlib/|assert/| in (str|mem)[a-z]* \(| in (malloc|calloc|realloc|free) \(' |
        head -n 1)"
    case "$frame" in
        *libassimp*) echo library ;;
        *) echo ours ;;
    esac
}

failed=()
asan_options="${ASAN_OPTIONS:-}"
for target in "${targets[@]}"; do
    export ASAN_OPTIONS="$asan_options"
    seeds="$build/seeds/$target"
    artifacts="$build/artifacts/$target"
    rm -rf "$seeds"
    mkdir -p "$seeds" "$artifacts"
    # Folder and name, since bmpsuite repeats file names across its folders.
    while IFS= read -r file; do
        cp "$file" "$seeds/$(basename "$(dirname "$file")")_$(basename "$file")"
    done < <(seed_files "$target")
    if [ -n "$(export_formats "$target")" ]; then
        converted_seeds "$target" "$seeds"
        # Small files only, as for the other seeds.
        find "$seeds" -name 'converted-*' -size +16k -delete
    fi

    extra=()
    [ -n "${TEXORA_FUZZ_RUNS:-}" ] && extra+=(-runs="$TEXORA_FUZZ_RUNS")
    # fuzz/NAME.dict, the keywords and markers of fuzz_NAME's format, if there is one.
    dict="$root/fuzz/${target#fuzz_}.dict"
    [ -f "$dict" ] && extra+=(-dict="$dict")
    # The library leaks some of its objects on many bad files (harmless in the mesh reader
    # program, which ends at once); in the fuzzer's process the leak check after each such run
    # would cost 30 times the run.
    case "$target" in
        fuzz_glb | fuzz_ply | fuzz_stl | fuzz_fbx | fuzz_3ds | fuzz_x3d | fuzz_3mf)
            if [ -n "${TEXORA_FUZZ_IN_PROCESS:-}" ]; then
                extra+=(-detect_leaks=0)
                # And at a worker's end.
                export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
            fi ;;
        *) ;;
    esac
    jobs="${TEXORA_FUZZ_JOBS:-}"
    [ -n "$jobs" ] && rm -f "$artifacts"/*
    # libFuzzer's fork mode rather than -jobs: a job ends at its first crash, and with the library
    # in the fuzzer's process its own crashes come every few thousand runs.
    [ -n "$jobs" ] && extra+=(-fork="$jobs" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
    echo "== $target: $seconds s from $(find "$seeds" -type f | wc -l) seed files${jobs:+, $jobs workers}"
    logs="$build/logs/$target"
    rm -rf "$logs"
    mkdir -p "$logs"
    status=0
    (cd "$logs" && "$build/$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -max_len=500000 -print_final_stats=1 -artifact_prefix="$artifacts/" "${extra[@]}" "$seeds" 2>&1 |
        tee "$logs/fuzz.log") || status=$?
    # The workers' mode ends with a failure whenever a worker kept an input: the inputs tell.
    if [ -z "$jobs" ]; then
        [ "$status" -eq 0 ] || failed+=("$target")
    else
        # The fork mode's status lines count the runs of every worker: "#RUNS: cov: ...".
        total="$(sed -n 's/^#\([0-9]*\): cov:.*/\1/p' "$logs/fuzz.log" | tail -n 1)"
        echo "== $target: ${total:-0} runs in $jobs workers, $(find "$artifacts" -type f | wc -l) inputs kept"
        if [ -n "$(export_formats "$target")" ]; then
            # The library's own faults are the mesh reader program's to contain.
            declare -A kinds=()
            for file in "$artifacts"/*; do
                [ -f "$file" ] || continue
                kind="$(classify "$target" "$file")"
                if ! env -u TEXORA_FUZZ_IN_PROCESS "$build/$target" -timeout=70 "$file" >/dev/null 2>&1; then
                    kind="$kind, not refused by the mesh reader"
                fi
                kinds["$kind"]=$((${kinds["$kind"]:-0} + 1))
                case "$kind" in library | alone) ;; *) echo "   $file: $kind" ;; esac
            done
            for kind in "${!kinds[@]}"; do echo "   ${kinds[$kind]} $kind"; done
            for kind in "${!kinds[@]}"; do
                case "$kind" in library | alone) ;; *) failed+=("$target") ;; esac
            done
            unset kinds
        elif [ -n "$(find "$artifacts" -type f)" ]; then
            failed+=("$target")
        fi
    fi
done

if ((${#failed[@]} > 0)); then
    echo "crashes found by: ${failed[*]} (inputs in $build/artifacts/)" >&2
    exit 1
fi
echo "no crashes in ${#targets[@]} targets"
