#!/usr/bin/env bash
# The MIME package is well-formed XML and the MIME database takes it, with each type's glob:
# check_mime.sh PACKAGE_XML
set -euo pipefail
package="$1"
xmllint --noout "$package"
db="$(mktemp -d)"
trap 'rm -rf "$db"' EXIT
mkdir -p "$db/packages"
cp "$package" "$db/packages/"
update-mime-database "$db"
for expected in "model/obj:\*.obj" "model/vnd.collada+xml:\*.dae"; do
  grep -q ":$expected\$" "$db/globs2" || { echo "FAIL: the database has no glob ${expected#*:} for ${expected%%:*}" >&2; exit 1; }
done
grep -q "model/vnd.collada+xml" "$db/magic" || { echo "FAIL: no magic for COLLADA" >&2; exit 1; }
