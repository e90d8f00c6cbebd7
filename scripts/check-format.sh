#!/usr/bin/env bash
# Fails, naming the files, when any C++ source differs from what clang-format makes of it. Fails
# with one line too when it cannot check (no git, no repository, no clang-format), rather than
# passing having checked nothing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

cannot() {
  echo "check-format.sh: cannot check the format: $1" >&2
  exit 1
}
for tool in git clang-format; do
  command -v "$tool" >/dev/null 2>&1 || cannot "$tool is not installed (scripts/install-deps.sh --test installs it)"
done
# The files come from git, so a failure of git (not a repository, a repository of another user)
# must stop the check instead of leaving an empty list.
if ! listed="$(git ls-files '*.cpp' '*.h' 2>&1)"; then
  cannot "git cannot list the files of $root: $(echo "$listed" | head -n 1)"
fi
mapfile -t files <<<"$listed"
if [ -z "$listed" ]; then
  cannot "git lists no C++ files in $root"
fi
bad=()
for file in "${files[@]}"; do
  if ! clang-format --dry-run --Werror "$file" >/dev/null 2>&1; then
    bad+=("$file")
  fi
done
if [ ${#bad[@]} -ne 0 ]; then
  echo "Not formatted (run clang-format -i on them): ${bad[*]}" >&2
  exit 1
fi
