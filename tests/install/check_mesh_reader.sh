#!/usr/bin/env bash
# The installed texora-cli finds the installed mesh reader and reads a glb through it, from
# another folder: check_mesh_reader.sh TEXORA_CLI GLB
set -euo pipefail
cli="$1" glb="$2"
out="$(cd / && "$cli" info "$glb")" || { echo "FAIL: $cli info $glb failed" >&2; exit 1; }
# The kept prism: two parts, sixteen triangles, none of the default sphere's.
grep -q '"default_sphere": false' <<<"$out" && grep -q '"faces": 16,' <<<"$out" ||
  { echo "FAIL: $cli info $glb did not read the prism: $out" >&2; exit 1; }
