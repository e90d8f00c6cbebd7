#!/usr/bin/env bash
# The window program as a terminal user meets it: --help and --version answer without a display,
# no display gives one line and status 1, bad usage status 2: check_start.sh TEXORA VERSION
set -uo pipefail
texora="$1" version="$2"
out="$(mktemp)" err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}
# Runs the program with the environment given before it, keeping its stdout, stderr and status.
run() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" "$texora" "${args[@]}" >"$out" 2>"$err"
  code=$?
}
expect() { # CODE STDOUT_PATTERN STDERR_PATTERN (stderr one line, or empty when the pattern is)
  local what="texora ${args[*]}"
  [ "$code" -eq "$1" ] || fail "$what: status $code, not $1"
  [ -z "$2" ] && [ -s "$out" ] && fail "$what: printed on stdout: $(head -c 200 "$out")"
  [ -n "$2" ] && ! grep -Eq "$2" "$out" && fail "$what: stdout lacks /$2/: $(head -c 200 "$out")"
  if [ -z "$3" ]; then
    [ -s "$err" ] && fail "$what: printed on stderr: $(cat "$err")"
  else
    grep -Eq "$3" "$err" || fail "$what: stderr lacks /$3/: $(cat "$err")"
  fi
}

args=(--help) && run && expect 0 '^Usage: texora \[OPTIONS\] \[OBJECT\]$' ''
args=(-h) && run && expect 0 '^Usage: texora' ''
args=(--version) && run && expect 0 "^texora $version\$" ''
args=() && run && expect 1 '' '^texora: no display'
[ "$(wc -l <"$err")" -eq 1 ] || fail "without a display: $(wc -l <"$err") lines on stderr, not one"

# A display nobody serves: Qt's own failure becomes the one line.
number=150
while [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ]; do
  number=$((number + 1))
done
args=() && run DISPLAY=":$number" && expect 1 '' "^texora: cannot open the display: .*:$number"
[ "$(wc -l <"$err")" -eq 1 ] || fail "with no server at :$number: $(wc -l <"$err") lines on stderr, not one"
grep -q "Reinstalling" "$err" && fail "with no server at :$number: Qt's advice to reinstall got through"

args=(-platform offscreen --no-such-option) && run && expect 2 '' "unknown option '--no-such-option'"
args=(-platform offscreen a.obj b.obj) && run && expect 2 '' 'only one object file'
exit $status
