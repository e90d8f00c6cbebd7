#!/usr/bin/env bash
# The staging tree holds exactly the expected files, each one what it should be:
# check_files.sh ROOT VERSION APP_ID FILE... (FILE relative to ROOT).
set -euo pipefail
root="$1" version="$2" app_id="$3"
shift 3
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ -d "$root" ] || fail "$root: no install tree"
diff <(printf '%s\n' "$@" | sort) <(cd "$root" && find . -type f -o -type l | sed 's|^\./||' | sort) ||
  fail "the installed files (right) differ from the expected ones (left)"

for file in "$@"; do
  [ -s "$root/$file" ] || fail "$file is empty"
  case "$file" in
    */bin/*)
      [ -x "$root/$file" ] || fail "$file is not executable"
      # From another folder and without a display, as a terminal user would run it.
      name="$(basename "$file")"
      out="$(cd / && env -u DISPLAY -u WAYLAND_DISPLAY "$root/$file" --version)" || fail "$file --version failed"
      [ "$out" = "$name $version" ] || fail "$file --version says '$out', not '$name $version'"
      ;;
    */libexec/texora/*)
      # Started only by the programs: by hand it says so and fails.
      [ -x "$root/$file" ] || fail "$file is not executable"
      if out="$("$root/$file" 2>&1)"; then fail "$file succeeded when run by hand"; fi
      grep -q "it is not run by hand" <<<"$out" || fail "$file run by hand says '$out'"
      ;;
    *.png)
      # The folder's size, NxN, is the picture's: the width and height of the IHDR chunk.
      size="$(basename "$(dirname "$(dirname "$file")")")"
      [ "$(head -c 8 "$root/$file" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$file is not a PNG"
      dims="$(od -An -j16 -N8 -tu1 "$root/$file" | awk '{print $3*256+$4 "x" $7*256+$8}')"
      [ "$dims" = "$size" ] || fail "$file is $dims pixels, not $size"
      ;;
    */doc/*/copyright)
      head -n1 "$root/$file" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "$file is not in Debian's machine-readable copyright format"
      grep -q '^License: MIT$' "$root/$file" || fail "$file does not give the project's licence"
      ;;
    */doc/*/changelog.gz)
      # Debian's changelog syntax, newest first; the top entry is this version or one after it.
      top="$(gzip -dc "$root/$file" | dpkg-parsechangelog -l - -S Version)" || fail "$file is not a Debian changelog"
      case "$top" in
        "$version" | "$version+unreleased") ;;
        *) fail "$file starts with version '$top', not $version" ;;
      esac
      ;;
    *.desktop)
      icon="$(sed -n 's/^Icon=//p' "$root/$file")"
      [ "$icon" = "$app_id" ] || fail "$file: Icon=$icon, not the program's id $app_id"
      exec_line="$(sed -n 's/^Exec=//p' "$root/$file")"
      program="${exec_line%% *}"
      printf '%s\n' "$@" | grep -qx "[^ ]*/bin/$program" || fail "$file: Exec=$exec_line names no installed program"
      # X11 shells group a window under the entry whose StartupWMClass is the window's class,
      # which Qt takes from the application name.
      grep -qx 'StartupWMClass=TEXORA' "$root/$file" || fail "$file: no StartupWMClass=TEXORA"
      ;;
  esac
done
