#!/usr/bin/env bash
# The AppStream metadata validates, names this version, and each screenshot it points to is one
# kept in the source tree: check_metainfo.sh METAINFO VERSION SCREENSHOT_DIR
set -euo pipefail
metainfo="$1" version="$2" shots="$3"
appstreamcli validate --no-net "$metainfo"
grep -q "<release version=\"$version\"" "$metainfo" || { echo "FAIL: no release $version in $metainfo" >&2; exit 1; }
urls="$(grep -o '<image[^>]*>[^<]*</image>' "$metainfo" | sed 's/<[^>]*>//g')"
[ -n "$urls" ] || { echo "FAIL: $metainfo shows no screenshot" >&2; exit 1; }
for url in $urls; do
  name="$(basename "$url")"
  [ -s "$shots/$name" ] || { echo "FAIL: $url: no $name in $shots" >&2; exit 1; }
  size="$(grep -o "<image[^>]*>$url<" "$metainfo" | sed -n 's/.*width="\([0-9]*\)" height="\([0-9]*\)".*/\1x\2/p')"
  dims="$(od -An -j16 -N8 -tu1 "$shots/$name" | awk '{print $3*256+$4 "x" $7*256+$8}')"
  [ "$size" = "$dims" ] || { echo "FAIL: $url is said to be $size pixels, $shots/$name is $dims" >&2; exit 1; }
done
