#!/usr/bin/env bash
# The AppStream metadata validates, names this version and the project's licence, and points to
# no placeholder address: check_metainfo.sh METAINFO VERSION LICENSE
set -euo pipefail
metainfo="$1" version="$2" license="$3"
appstreamcli validate --no-net "$metainfo"
grep -q "<release version=\"$version\"" "$metainfo" || { echo "FAIL: no release $version in $metainfo" >&2; exit 1; }
grep -q "<project_license>$license</project_license>" "$metainfo" ||
  { echo "FAIL: $metainfo does not give the licence $license" >&2; exit 1; }
if grep -Eno 'https?://([a-z0-9-]+\.)*example\.(org|com|net)[^<"]*' "$metainfo"; then
  echo "FAIL: $metainfo points to placeholder addresses (above)" >&2
  exit 1
fi
