#!/usr/bin/env bash
# The conversion of CHANGELOG.md into the package's Debian changelog: a sample of every kind of
# line gives the expected entries, and the repository's own CHANGELOG.md gives a changelog dpkg
# reads, keeping every word of its items in lines short enough for lintian:
# check_changelog.sh AWK SCRIPT SAMPLE_DIR CHANGELOG_MD
set -euo pipefail
awk="$1" script="$2" samples="$3" changelog="$4"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
convert() {
  "$awk" -v package=texora -v version="$2" -v maintainer="TEXORA developers <texora@example.org>" \
    -v now="2026-12-21 04:50:00" -f "$script" "$1"
}

convert "$samples/sample.md" 0.1.0 | diff "$samples/sample.debian" - ||
  fail "$samples/sample.md converts to the lines marked > instead of those of sample.debian"
[ "$("$awk" -v mode=version -v version=0.1.0 -f "$script" "$samples/sample.md")" = 0.1.0+unreleased ] ||
  fail "changes after the release of 0.1.0 do not give the package 0.1.0+unreleased"
[ "$("$awk" -v mode=version -v version=0.2.0 -f "$script" "$samples/sample.md")" = 0.2.0 ] ||
  fail "changes after 0.1.0 do not give the package the project's version 0.2.0"
printf '## 1.0 (2026-12-21)\n\n## Next\n- x\n' | "$awk" -v version=1.0 -f "$script" >/dev/null 2>&1 &&
  fail "a section heading that names no version and no date is accepted"

debian="$(convert "$changelog" 0.1.0)"
entries="$(dpkg-parsechangelog -l - --all -S Version <<<"$debian" 2>&1)" || fail "dpkg cannot read it: $entries"
grep -q 'warning' <<<"$entries" && fail "dpkg warns: $entries"
long="$(grep -En '^.{79,}$' <<<"$debian" | grep -Ev '^[0-9]+: *[-*]? *[^ ]+$' || true)"
[ -z "$long" ] || fail "lines of 79 columns or more: $long"
# The words of the items, in order, on both sides.
words_md="$(sed -n '/^## /,$p' "$changelog" | grep -Ev '^#|^[[:space:]]*$' | sed -E 's/^[-*+] //' | tr -s ' \t' '\n\n' |
  grep -v '^$')"
words_deb="$(grep -Ev '^[^ ]|^ -- |^$|^  \* [^ ]+:$' <<<"$debian" | sed -E 's/^ *[-*] //' | tr -s ' ' '\n' | grep -v '^$')"
diff <(echo "$words_md") <(echo "$words_deb") >/dev/null ||
  fail "the words of $changelog's items differ from those of the converted changelog"
