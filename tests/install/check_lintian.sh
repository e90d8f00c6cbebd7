#!/usr/bin/env bash
# lintian finds nothing to say of the package but what its overrides explain (pedantic tags are
# shown and pass): check_lintian.sh DEB_DIR. Without lintian it exits 77, which ctest counts as
# skipped.
set -euo pipefail
out="$1"
if ! command -v lintian >/dev/null 2>&1; then
  echo "SKIP: lintian is not installed (apt-get install lintian)"
  exit 77
fi
deb=("$out"/texora_*.deb)
[ -f "${deb[0]}" ] || { echo "FAIL: no texora_*.deb in $out" >&2; exit 1; }
status=0
report="$(lintian --info --pedantic --show-overrides --fail-on error,warning,info "${deb[0]}" 2>&1)" || status=$?
# Said whenever root runs it; nothing about the package.
grep -v '^running with root privileges is not recommended!$' <<<"$report" || true
[ "$status" -eq 0 ] || { echo "FAIL: lintian reports errors, warnings or infos on ${deb[0]} (above)" >&2; exit 1; }
