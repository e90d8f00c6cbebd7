# Sourced by the POSIX sh scripts beside it.
# Shell functions the timed benchmark scripts share; sourced, not run. measure needs $dir, a
# scratch folder of the caller's.

# Writes the grid of bench/obj_load_bench.cpp to $1, byte for byte: integer divisions printed
# with %.6f. $2, when given, is the cells a side instead of 708 (2 x $2 x $2 triangles).
write_grid_obj() {
    awk -v cells="${2:-708}" 'BEGIN {
        printf "# %d x %d grid, %d triangles\nusemtl Surface\n", cells, cells, 2 * cells * cells
        for (j = 0; j <= cells; ++j)
            for (i = 0; i <= cells; ++i)
                printf "v %.6f %.6f %.6f\n", i / cells, j / cells, ((i % 9) * (j % 7)) / 400
        for (j = 0; j <= cells; ++j)
            for (i = 0; i <= cells; ++i)
                printf "vt %.6f %.6f\n", i / cells, j / cells
        for (j = 0; j < cells; ++j)
            for (i = 0; i < cells; ++i) {
                a = j * (cells + 1) + i + 1; b = a + 1; c = a + cells + 2; d = a + cells + 1
                printf "f %d/%d %d/%d %d/%d\n", a, a, b, b, c, c
                printf "f %d/%d %d/%d %d/%d\n", c, c, d, d, a, a
            }
    }' > "$1"
}

# Sets cli to BUILD/texora-cli and stops unless it, OLD/texora-cli (when OLD is given) and
# /usr/bin/time are there: check_cli BUILD [OLD].
check_cli() {
    cli="$1/texora-cli"
    [ -x "$cli" ] || { echo "no $cli: build the texora-cli target first" >&2; exit 1; }
    [ -z "${2:-}" ] || [ -x "$2/texora-cli" ] || { echo "no $2/texora-cli" >&2; exit 1; }
    [ -x /usr/bin/time ] || { echo "no /usr/bin/time: apt-get install time" >&2; exit 1; }
}

# Runs the command under /usr/bin/time -v; prints "seconds kilobytes".
measure() {
    /usr/bin/time -v "$@" > "$dir/out.txt" 2> "$dir/time.txt" || {
        echo "failed: $*" >&2; tail -5 "$dir/time.txt" >&2; exit 1; }
    awk -F': ' '
        /Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (k = 1; k <= n; ++k) s = s * 60 + t[k] }
        /Maximum resident set size/ { kb = $2 }
        END { printf "%.2f %d\n", s, kb }' "$dir/time.txt"
}
