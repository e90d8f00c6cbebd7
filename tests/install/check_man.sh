#!/usr/bin/env bash
# Each man page renders without a warning from groff: check_man.sh PAGE...
set -uo pipefail
for page in "$@"; do
  warnings="$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
  if [ -n "$warnings" ]; then
    echo "FAIL: $page: $warnings" >&2
    exit 1
  fi
  lines="$(MANWIDTH=80 man -l "$page" 2>/dev/null | wc -l)"
  [ "$lines" -gt 10 ] || { echo "FAIL: $page renders to $lines lines" >&2; exit 1; }
done
