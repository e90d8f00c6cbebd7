#!/usr/bin/env bash
# The man page and --help name the same options (and, for a tool with commands, the same
# commands), so that neither can drift from the other: check_man_options.sh PROGRAM PAGE
set -euo pipefail
program="$1" page="$2"
help="$("$program" --help)"
# The page's text with roff's escaped hyphens and font changes taken out.
text="$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$page")"
options() { grep -o -- '--[a-z][a-z0-9-]*' | sort -u; }
status=0
missing="$(comm -23 <(options <<<"$help") <(options <<<"$text"))"
if [ -n "$missing" ]; then
  echo "FAIL: $page lacks these options of '$(basename "$program") --help':" $missing >&2
  status=1
fi
extra="$(comm -13 <(options <<<"$help") <(options <<<"$text"))"
if [ -n "$extra" ]; then
  echo "FAIL: $page describes options that '$(basename "$program") --help' does not name:" $extra >&2
  status=1
fi
# Commands: the help's lines under "Commands:" start with two spaces and the command's name.
commands="$(sed -n '/^Commands:/,/^$/p' <<<"$help" | sed -n 's/^  \([a-z][a-z-]*\).*/\1/p' | sort -u)"
for command in $commands; do
  grep -q "^\.B[IR]* $command\b" <<<"$text" || {
    echo "FAIL: $page has no entry for the command '$command'" >&2
    status=1
  }
done
exit $status
